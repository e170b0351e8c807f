#include "sys/file_calls.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace sys::file_calls {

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

bool IsHeldPipe(int fd) {
    // Windows has no FIFO in a folder: every pipe has a server that made it.
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_PIPE;
}

bool WaitForData(int) {
    return true;  // reads of a pipe wait unless it was made otherwise
}

bool Rewind(int fd) {
    return _lseeki64(fd, 0, SEEK_SET) == 0;
}

void Close(int fd) {
    _close(fd);
}

}  // namespace sys::file_calls
