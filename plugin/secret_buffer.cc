/*
 * Gives SecretBuffer its locked block and wipes that block before freeing it. ReadSecrets reads
 * the settings text in place through a streambuf over it. It takes the password by the same INI
 * lookup the tool uses and collects every non-blank line, wiping each temporary that is not kept.
 */
#include "plugin/secret_buffer.h"

#include <algorithm>
#include <istream>
#include <streambuf>

#include "ini/ini_file.h"
#include "sys/locked_memory.h"
#include "sys/wipe.h"

namespace plugin {

// If allocation fails, data_ stays null and capacity_ 0, so usable() is false, room() is 0 and the
// destructor does nothing.
SecretBuffer::SecretBuffer(size_t capacity) {
    void* block = sys::AllocateLocked(capacity);
    if (block == nullptr)
        return;
    data_ = static_cast<char*>(block);
    capacity_ = capacity;
}

SecretBuffer::~SecretBuffer() {
    if (data_ == nullptr)
        return;
    // The whole capacity is wiped, not just size_ bytes.
    sys::Wipe(data_, capacity_);
    sys::FreeLocked(data_, capacity_);
}

SettingsSecrets::~SettingsSecrets() {
    sys::Wipe(password);
    for (std::string& line : lines)
        sys::Wipe(line);
}

namespace {

// The settings read in place, without a copy.
class View : public std::streambuf {
public:
    explicit View(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

}  // namespace

void ReadSecrets(std::string_view settings, SettingsSecrets& secrets) {
    View view(settings);
    std::istream in(&view);
    FindIniEntry("", "PASS", 0, in);
    // The global EntryValue is copied and then wiped, so the password remains only in secrets.
    secrets.password = EntryValue;
    sys::Wipe(EntryValue);
    // Room for every line at once, so that no string is moved and leaves a
    // copy behind.
    secrets.lines.reserve(secrets.lines.size() + 1 +
                          static_cast<size_t>(std::count(settings.begin(), settings.end(), '\n')));
    size_t begin = 0;
    while (begin < settings.size()) {
        size_t end = settings.find('\n', begin);
        if (end == std::string_view::npos)
            end = settings.size();
        std::string line;
        line.reserve(end - begin);
        // CRs are dropped first, so a CRLF line holding only spaces counts as blank and is wiped.
        for (char c : settings.substr(begin, end - begin))
            if (c != '\r')
                line += c;
        if (line.find_first_not_of(" \t") != std::string::npos)
            secrets.lines.push_back(std::move(line));
        else
            sys::Wipe(line);
        begin = end + 1;
    }
}

}  // namespace plugin
