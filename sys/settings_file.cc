#include "sys/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <streambuf>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace sys {

namespace {

#ifdef _WIN32
int OpenForReading(const std::string& path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

bool IsRegularFile(int fd, long long& size) {
    struct _stat64 info;
    // A console or a pipe can pass as a character device; only a disk file counts.
    bool regular = _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG &&
                   GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
    size = regular ? static_cast<long long>(info.st_size) : -1;
    return regular;
}

bool NamesRegularFile(const std::string& path, long long& size) {
    struct _stat64 info;
    bool regular = _stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
    size = regular ? static_cast<long long>(info.st_size) : -1;
    return regular;
}

long ReadSome(int fd, char* buffer, unsigned size) {
    return _read(fd, buffer, size);
}

bool Rewind(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) == 0;
}

void Close(int fd) {
    _close(fd);
}
#else
int OpenForReading(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// procfs and sysfs call their files regular, but reading one may block
// (/proc/kmsg) or have effects of its own.
bool OnKernelFilesystem(const struct statfs& fs) {
    constexpr long kProcfs = 0x9fa0;
    constexpr long kSysfs = 0x62656572;
    return static_cast<long>(fs.f_type) == kProcfs || static_cast<long>(fs.f_type) == kSysfs;
}

bool IsRegularFile(int fd, long long& size) {
    struct stat info;
    struct statfs fs;
    bool regular =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fstatfs(fd, &fs) == 0 && !OnKernelFilesystem(fs);
    size = regular ? static_cast<long long>(info.st_size) : -1;
    return regular;
}

bool NamesRegularFile(const std::string& path, long long& size) {
    struct stat info;
    struct statfs fs;
    bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && statfs(path.c_str(), &fs) == 0 &&
                   !OnKernelFilesystem(fs);
    size = regular ? static_cast<long long>(info.st_size) : -1;
    return regular;
}

long ReadSome(int fd, char* buffer, unsigned size) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool Rewind(int fd) {
    return lseek(fd, 0, SEEK_SET) == 0;
}

void Close(int fd) {
    close(fd);
}
#endif

}  // namespace

// Reads the descriptor in large pieces; a read error ends the data like the
// end of the file.
class SettingsFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd) {}
    // Back to the start of the file; false ends the data at once.
    void Reset(bool atStart) {
        setg(chunk_, chunk_, chunk_);
        atStart_ = atStart;
    }

protected:
    int_type underflow() override {
        if (fd_ < 0 || !atStart_)
            return traits_type::eof();
        long n = ReadSome(fd_, chunk_, sizeof chunk_);
        if (n <= 0)
            return traits_type::eof();
        setg(chunk_, chunk_, chunk_ + n);
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    int fd_;
    bool atStart_ = true;
    char chunk_[65536];
};

SettingsFile::SettingsFile(const std::string& path) {
    if (path.empty())
        return;
    fd_ = OpenForReading(path);
    if (fd_ >= 0) {
        exists_ = true;
        regular_ = IsRegularFile(fd_, size_);
    } else {
        exists_ = errno != ENOENT && errno != ENOTDIR;
        // A file that exists but may not be read is still a file: it has no
        // settings for us.
        regular_ = NamesRegularFile(path, size_);
    }
    buffer_ = std::make_unique<Buffer>(regular_ ? fd_ : -1);
    stream_ = std::make_unique<std::istream>(buffer_.get());
}

SettingsFile::~SettingsFile() {
    if (fd_ >= 0)
        Close(fd_);
}

std::istream& SettingsFile::Rewound() {
    if (!stream_) {
        buffer_ = std::make_unique<Buffer>(-1);
        stream_ = std::make_unique<std::istream>(buffer_.get());
    }
    stream_->clear();
    buffer_->Reset(fd_ < 0 || !regular_ || Rewind(fd_));
    return *stream_;
}

}  // namespace sys
