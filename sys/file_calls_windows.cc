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

bool IsHeldPipe(int fd, const std::string& path) {
    // A pipe of the pipe namespace (\\.\pipe\NAME) is opened only where its
    // server made it; anything else that reads as a pipe is no file (wine
    // shows a FIFO of the host's file system so).
    std::string prefix = path.substr(0, 9);
    for (char& c : prefix)
        c = c == '/' ? '\\' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return prefix == "\\\\.\\pipe\\" && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_PIPE;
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
