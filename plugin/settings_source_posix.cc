#include "plugin/settings_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plugin {

bool ReadCredential(const std::string& name, SecretBuffer& buffer, std::string& problem) {
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (dir == nullptr || dir[0] == '\0') {
        problem = "no credentials directory: $CREDENTIALS_DIRECTORY is not set (systemd sets it for a unit with "
                  "LoadCredential= or LoadCredentialEncrypted=)";
        return false;
    }
    const std::string path = std::string(dir) + "/" + name;
    // Opened as the tool opens a file: never waiting for a FIFO's writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = errno == ENOENT ? "the credential " + name + " is not in $CREDENTIALS_DIRECTORY (" + dir + ")"
                                  : "the credential " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "the credential " + path + " is not a regular file";
        close(fd);
        return false;
    }
    while (true) {
        ssize_t n = buffer.room() > 0 ? read(fd, buffer.data() + buffer.size(), buffer.room()) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = "the credential " + path + " cannot be read: " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        buffer.Grew(static_cast<size_t>(n));
    }
    close(fd);
    if (buffer.room() == 0) {
        problem = "the credential " + path + " is larger than 1 MiB, more than any settings file";
        return false;
    }
    return true;
}

HandedSettings::~HandedSettings() {
    if (mapped_ != nullptr) {
        munlock(mapped_, size_);
        munmap(mapped_, size_);
    }
    if (fd_ >= 0)
        close(fd_);
}

bool HandedSettings::Make(std::string_view text, std::string& problem) {
    fd_ = memfd_create("norvalix-settings", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) {
        problem = std::string("no memory file for the settings: ") + std::strerror(errno);
        return false;
    }
    // Above the standard streams, which the tool's start puts in place.
    if (fd_ < 3) {
        int moved = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        close(fd_);
        fd_ = moved;
    }
    for (size_t done = 0; fd_ >= 0 && done < text.size();) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            problem = std::string("the settings cannot be written into memory: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // What the tool reads is what the plugin checked: nobody can change it
    // from here on, not even through another open of /proc/PID/fd/N.
    if (fd_ < 0 || fcntl(fd_, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        problem = std::string("the settings' memory file cannot be sealed: ") + std::strerror(errno);
        return false;
    }
    // Its pages stay in memory, never in swap, where the memory-lock limit
    // allows; a mapping that cannot write, and is left out of core dumps.
    if (!text.empty()) {
        void* map = mmap(nullptr, text.size(), PROT_READ, MAP_SHARED, fd_, 0);
        if (map != MAP_FAILED) {
            mapped_ = map;
            size_ = text.size();
            mlock(map, size_);
#ifdef MADV_DONTDUMP
            madvise(map, size_, MADV_DONTDUMP);
#endif
        }
    }
    return true;
}

std::string HandedSettings::Path() const {
    return "/dev/fd/3";
}

void GuardTheProcess() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    // (LeakSanitizer needs to trace the process, so the sanitized build
    // keeps it readable, as the tool's does.)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace plugin
