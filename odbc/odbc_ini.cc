#include "odbc/odbc_ini.h"

#include "sys/ascii.h"

namespace odbc::ini {

namespace {

// unixODBC reads its files with fgets into 1000 bytes: a longer line
// arrives in pieces of 999, each taken as a line of its own.
constexpr size_t kLinePiece = 999;

// The next line as unixODBC reads it from text at pos: up to and including
// a line feed, at most kLinePiece bytes, its text ending at a NUL.
bool NextLine(std::string_view text, size_t& pos, std::string& line) {
    line.clear();
    if (pos >= text.size())
        return false;
    std::string_view piece = text.substr(pos, kLinePiece);
    size_t feed = piece.find('\n');
    if (feed != std::string_view::npos)
        piece = piece.substr(0, feed + 1);
    pos += piece.size();
    line.assign(piece.substr(0, piece.find('\0')));
    return true;
}

}  // namespace

Section Find(std::string_view text, std::string_view name, Reading reading, const std::set<std::string>& keys) {
    Section section;
    size_t pos = 0;
    std::string line;
    for (;;) {
        if (!NextLine(text, pos, line)) {
            section.usable = true;
            return section;
        }
        if (!line.empty() && line[0] == '[')
            break;
        std::string_view trimmed = ascii::Trimmed(line);
        if (!trimmed.empty() && trimmed[0] != '#' && trimmed[0] != ';')
            return section;
    }
    section.usable = true;
    do {
        std::string_view entry = line;
        if (reading == Reading::First)
            while (!entry.empty() && ascii::IsSpace(entry.front()))
                entry.remove_prefix(1);
        if (entry.empty())
            continue;
        if (entry[0] == '[') {
            if (section.present)
                break;
            size_t end = entry.find(']', 1);
            section.present =
                ascii::SameName(ascii::Trimmed(entry.substr(1, end == std::string_view::npos ? end : end - 1)), name);
            continue;
        }
        // Whatever else the driver manager makes of a comment, no lookup
        // asks for it.
        if (!section.present || entry[0] == '#' || entry[0] == ';' ||
            (reading == Reading::Appended && !ascii::IsAlnum(entry[0])))
            continue;
        size_t equals = entry.find('=');
        std::string key = ascii::Lowered(ascii::Trimmed(entry.substr(0, equals)));
        // Only what a lookup asks for is kept, however long the section.
        if (keys.count(key) == 0)
            continue;
        std::string_view value = equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
        section.entries.emplace(std::move(key), std::string(ascii::Trimmed(value)));
    } while (NextLine(text, pos, line));
    return section;
}

std::string Entry(const Section& section, const std::string& key) {
    auto it = section.entries.find(key);
    return it != section.entries.end() ? it->second : std::string();
}

}  // namespace odbc::ini
