#include "ini/ini_file.h"

#include <fstream>

#include "sys/wipe.h"

int32_t EntryNumber = 0;
std::string EntryHead;
std::string EntryKey;
std::string EntryValue;

namespace {

constexpr size_t kHeadLineLimit = 199;
constexpr size_t kEntryLineLimit = 399;

// Reads the settings file as text, the same way on every platform: carriage
// returns vanish wherever they stand and a byte 0x1A ends the data. Lines are
// read up to a limit, as fgets reads them, so memory stays constant however
// large the file is.
class LineReader {
public:
    explicit LineReader(std::istream& in) : buffer_(in.rdbuf()) {}
    // What it read of the settings does not outlive the lookup.
    ~LineReader() { sys::Wipe(chunk_, sizeof chunk_); }

    // Reads up to and including the next line feed, at most limit
    // characters. False when not one character could be read.
    bool ReadLine(std::string& line, size_t limit) {
        line.clear();
        while (line.size() < limit) {
            int c = Next();
            if (c < 0)
                break;
            if (c == '\r')
                continue;
            if (c == 0x1A) {
                ended_ = true;
                break;
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n')
                break;
        }
        return !line.empty();
    }

private:
    int Next() {
        if (ended_)
            return -1;
        if (pos_ == size_ && !Fill())
            return -1;
        return static_cast<unsigned char>(chunk_[pos_++]);
    }

    bool Fill() {
        if (ended_ || buffer_ == nullptr)
            return false;
        std::streamsize got = 0;
        try {
            got = buffer_->sgetn(chunk_, sizeof chunk_);
        } catch (...) {
            got = 0;  // a read error ends the data like the end of the file
        }
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        pos_ = 0;
        size_ = static_cast<size_t>(got);
        return true;
    }

    std::streambuf* buffer_;
    char chunk_[65536];
    size_t pos_ = 0;
    size_t size_ = 0;
    bool ended_ = false;
};

// A NUL byte ends a line's text, as it ends a C string: what follows it up
// to the line feed is read (so the pairing of lines stays as it is) but is
// not part of any field. Texts taken from the file therefore never hold a
// NUL, which neither the console nor the driver could pass on.
void CutAtNul(std::string& line) {
    size_t nul = line.find('\0');
    if (nul != std::string::npos)
        line.resize(nul);
}

void ClearResults() {
    EntryNumber = 0;
    EntryHead.clear();
    EntryKey.clear();
    EntryValue.clear();
}

}  // namespace

int FindCharPos(const std::string& line, char c, int n) {
    int found = -1;
    int count = 0;
    for (size_t i = 0; i < line.size() && count < n; ++i) {
        if (line[i] == c) {
            found = static_cast<int>(i);
            ++count;
        }
    }
    return found;
}

void CopyPart(const std::string& line, int start, int length, std::string& target) {
    target.clear();
    if (length < 0 || start < 0 || static_cast<size_t>(start) > line.size())
        return;
    // assign keeps the target's buffer, so that a long file of records
    // costs no allocation per record.
    target.assign(line, static_cast<size_t>(start), length == 0 ? std::string::npos : static_cast<size_t>(length));
}

int32_t ReadNumber(const std::string& text) {
    size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;  // unsigned, so that overflow wraps instead of being undefined
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

void FindIniEntry(const std::string& head, const std::string& key, int32_t number, std::istream& in) {
    ClearResults();
    LineReader reader(in);
    std::string headLine;
    std::string entryLine;
    struct Wiped {
        std::string& head;
        std::string& entry;
        ~Wiped() {
            sys::Wipe(head);
            sys::Wipe(entry);
        }
    } wiped{headLine, entryLine};
    for (;;) {
        // Only the entry line's read ends the lookup: after a failed head
        // line read it fails as well.
        reader.ReadLine(headLine, kHeadLineLimit);
        if (!reader.ReadLine(entryLine, kEntryLineLimit))
            return;
        CutAtNul(headLine);
        CutAtNul(entryLine);

        int p1 = FindCharPos(headLine, ';', 1);
        int p2 = FindCharPos(headLine, ';', 2);
        CopyPart(headLine, p1 + 1, p2 - p1 - 1, EntryHead);

        p1 = FindCharPos(entryLine, ';', 1);
        p2 = FindCharPos(entryLine, ';', 2);
        std::string numberText;
        if (p1 > 0)
            CopyPart(entryLine, 0, p1, numberText);
        EntryNumber = ReadNumber(numberText);
        CopyPart(entryLine, p1 + 1, p2 - p1 - 1, EntryKey);
        int lineFeed = FindCharPos(entryLine, '\n', 1);
        CopyPart(entryLine, p2 + 1, p1 == -1 ? 0 : lineFeed - p2 - 1, EntryValue);

        if (EntryHead == head || EntryKey == key || EntryNumber == number)
            return;
        ClearResults();
    }
}

void FindIniEntry(const std::string& head, const std::string& key, int32_t number, const std::string& path) {
    ClearResults();
    // Binary mode: the reader applies the text rules itself.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return;
    FindIniEntry(head, key, number, file);
}
