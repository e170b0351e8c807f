#include "odbc/served_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace odbc {

namespace {

struct Served {
    std::string path;
    ConfigFile::State state;
    int error;
    bool usable;  // missing, unreadable or read: what unixODBC copes with
    bool writable;
    int memory;  // the sealed memory file with the text, or -1
};

std::mutex gLock;
std::vector<Served> gServed;
unsigned long gGeneration = 0;  // the registration that is current

void CloseAll() {
    for (const Served& served : gServed)
        if (served.memory >= 0)
            close(served.memory);
    gServed.clear();
}

// A memory file that holds text and can never change; -1 where the kernel
// has none.
int SealedCopy(const std::string& text) {
    int fd = memfd_create("odbc-config", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

using Open = FILE* (*)(const char*, const char*);

FILE* OpenMemory(int memory, Open open) {
    // An open file of its own, with its own offset; where /proc is not
    // there, a duplicate rewound, which is as good for reads one after another.
    const std::string self = "/proc/self/fd/" + std::to_string(memory);
    if (FILE* file = open(self.c_str(), "r"))
        return file;
    int fd = fcntl(memory, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    lseek(fd, 0, SEEK_SET);
    FILE* file = fdopen(fd, "r");
    if (file == nullptr)
        close(fd);
    return file;
}

// Whether path is served, and then the answer in file (with errno set
// where it is none).
bool Answer(const char* path, const char* mode, Open open, FILE*& file) {
    std::lock_guard<std::mutex> guard(gLock);
    for (const Served& served : gServed) {
        if (served.path != path)
            continue;
        const bool reads = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
        file = nullptr;
        if (!reads) {
            if (served.usable && served.writable)
                file = open("/dev/null", mode);
            else
                errno = EACCES;
        } else if (served.state == ConfigFile::State::kRead) {
            if (served.memory < 0)
                return false;
            file = OpenMemory(served.memory, open);
        } else {
            errno = served.state == ConfigFile::State::kUnreadable ? served.error : ENOENT;
        }
        return true;
    }
    return false;
}

Open Next(const char* name) {
    return reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
}

FILE* Opened(const char* path, const char* mode, const char* name) {
    static const Open fopenNext = Next("fopen");
    static const Open fopen64Next = Next("fopen64");
    Open next = std::strcmp(name, "fopen") == 0 ? fopenNext : fopen64Next;
    if (next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    FILE* file = nullptr;
    if (path != nullptr && mode != nullptr && Answer(path, mode, next, file))
        return file;
    return next(path, mode);
}

}  // namespace

ServedFiles::ServedFiles(const std::vector<ConfigFile>& files) {
    std::lock_guard<std::mutex> guard(gLock);
    CloseAll();
    for (const ConfigFile& file : files) {
        const int memory = file.state() == ConfigFile::State::kRead ? SealedCopy(file.text()) : -1;
        gServed.push_back({file.path(), file.state(), file.error(), file.Usable(), file.writable(), memory});
    }
    ++gGeneration;
    generation_ = gGeneration;
    serving_ = true;
}

ServedFiles::~ServedFiles() {
    Stop();
}

ServedFiles::ServedFiles(ServedFiles&& other) noexcept : serving_(other.serving_), generation_(other.generation_) {
    other.serving_ = false;
}

ServedFiles& ServedFiles::operator=(ServedFiles&& other) noexcept {
    if (this != &other) {
        Stop();
        serving_ = other.serving_;
        generation_ = other.generation_;
        other.serving_ = false;
    }
    return *this;
}

void ServedFiles::Stop() noexcept {
    if (!serving_)
        return;
    serving_ = false;
    std::lock_guard<std::mutex> guard(gLock);
    if (gGeneration == generation_)
        CloseAll();
}

}  // namespace odbc

// The driver manager and the drivers' configuration library call the C
// library's fopen; an executable's definition comes first for them.
extern "C" FILE* fopen(const char* __restrict path, const char* __restrict mode) {
    return odbc::Opened(path, mode, "fopen");
}

extern "C" FILE* fopen64(const char* __restrict path, const char* __restrict mode) {
    return odbc::Opened(path, mode, "fopen64");
}
