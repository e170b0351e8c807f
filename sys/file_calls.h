#pragma once

// The system calls behind sys::InputFile, one file per platform.
#include <string>

namespace sys::file_calls {

// A descriptor for reading, or -1 with errno set. The open never waits.
int OpenForReading(const std::string& path);

// Whether fd is a regular file whose reads end, and its size if so.
bool IsRegularFile(int fd, long long& size);

// The same asked of the path, for a file that may not be opened.
bool NamesRegularFile(const std::string& path, long long& size);

// Bytes read, 0 at the end, -1 on an error or where the read would wait.
long ReadSome(int fd, char* buffer, unsigned size);

// Whether fd, opened by path, is a pipe that a writer holds open, as a
// caller hands one over: on POSIX an anonymous pipe (`gpg -d QV.INI.gpg |
// norvalix /dev/stdin`), not a FIFO of a file system, which may have no
// writer at all; on Windows a pipe of the pipe namespace, \\.\pipe\NAME.
bool IsHeldPipe(int fd, const std::string& path);

// Makes the reads of fd wait for data, as a pipe's reader must.
bool WaitForData(int fd);

bool Rewind(int fd);
void Close(int fd);

}  // namespace sys::file_calls
