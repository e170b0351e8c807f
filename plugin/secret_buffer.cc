#include "plugin/secret_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <istream>
#include <streambuf>

#include "ini/ini_file.h"
#include "sys/wipe.h"

namespace plugin {

SecretBuffer::SecretBuffer(size_t capacity) {
#ifdef _WIN32
    void* block = VirtualAlloc(nullptr, capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr)
        return;
    VirtualLock(block, capacity);
#else
    void* block = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return;
    // Best effort: beyond RLIMIT_MEMLOCK the pages may still be swapped.
    mlock(block, capacity);
#ifdef MADV_DONTDUMP
    madvise(block, capacity, MADV_DONTDUMP);
#endif
#endif
    data_ = static_cast<char*>(block);
    capacity_ = capacity;
    mapped_ = capacity;
}

SecretBuffer::~SecretBuffer() {
    if (data_ == nullptr)
        return;
    sys::Wipe(data_, capacity_);
#ifdef _WIN32
    VirtualUnlock(data_, mapped_);
    VirtualFree(data_, 0, MEM_RELEASE);
#else
    munlock(data_, mapped_);
    munmap(data_, mapped_);
#endif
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
