#include "sys/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace sys::file_calls {

namespace {

// The kernel's own file systems call their files regular, but a read of one
// may wait for ever (/proc/kmsg, tracefs's trace_pipe), take what others
// need, or have effects of its own. Any other file system holds files.
bool OnKernelFilesystem(const struct statfs& fs) {
    static const unsigned long kKernel[] = {
        0x9fa0,      // procfs
        0x62656572,  // sysfs
        0x74726163,  // tracefs
        0x64626720,  // debugfs
        0x73636673,  // securityfs
        0x62656570,  // configfs
        0x0027e0eb,  // cgroup
        0x63677270,  // cgroup2
        0xcafe4a11,  // bpf
        0x6165676c,  // pstore
        0xde5e81e4,  // efivarfs
        0x65735543,  // fusectl
        0x42494e4d,  // binfmt_misc
        0xf97cff8c,  // selinuxfs
        0x43415d53,  // smackfs
        0x07655821,  // resctrl
        0x6e736673,  // nsfs
    };
    const unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
    for (unsigned long kernel : kKernel)
        if (type == kernel)
            return true;
    return false;
}

}  // namespace

int OpenForReading(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer; kept
    // for the reads, where it makes a file that would wait say so instead.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

bool IsHeldPipe(int fd, const std::string&) {
    // An anonymous pipe lives on pipefs; a named FIFO on the file system of
    // its folder, where nothing says that a writer will ever come.
    constexpr unsigned long kPipefs = 0x50495045;
    struct stat info;
    struct statfs fs;
    return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && fstatfs(fd, &fs) == 0 &&
           (static_cast<unsigned long>(fs.f_type) & 0xffffffffUL) == kPipefs;
}

bool WaitForData(int fd) {
    // This open of the pipe is a description of its own: the caller's flags
    // stay as they are.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool Rewind(int fd) {
    return lseek(fd, 0, SEEK_SET) == 0;
}

void Close(int fd) {
    close(fd);
}

}  // namespace sys::file_calls
