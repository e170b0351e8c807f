#pragma once

#include <istream>
#include <memory>
#include <string>

namespace sys {

// A file read by the tool: the settings file, and the driver manager's
// configuration files. It is opened once and read from that one descriptor,
// so that nothing can be swapped in between the check and the reads. The
// open does not block (a FIFO would), and only a regular file counts: not a
// FIFO, a device, a directory, nor a file of the kernel's own file systems
// (procfs, sysfs, tracefs and the like), whose reads may block for ever or
// take what others need. A read never waits for data that is not there.
//
// Where pipes are taken, a pipe that its writer holds open (/dev/stdin or
// /dev/fd/N of a caller's pipe) counts as a file too: it is read to its end
// once, at most kMostPiped bytes, and every read after that comes from that
// copy, which is wiped when the file is closed. A named FIFO is still no
// file, since its open may find no writer.
class InputFile {
public:
    enum class Pipes { kRefused, kTaken };
    // More than any settings file holds; a pipe that gives more, as one that
    // never ends, is no file.
    static constexpr size_t kMostPiped = 1 << 20;

    explicit InputFile(const std::string& path, Pipes pipes = Pipes::kRefused);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the path names no regular file (nor a pipe, where taken).
    bool IsRegular() const { return regular_; }

    // False only when the path names nothing at all.
    bool Exists() const { return exists_; }

    // Whether the path could be opened for reading: false for a regular
    // file without permission.
    bool IsOpen() const { return fd_ >= 0; }

    // Why the path could not be opened (an errno value); 0 when it could.
    int OpenError() const { return openError_; }

    // The size of the regular file in bytes, -1 for anything else.
    long long Size() const { return size_; }

    // The file from its start. A regular file that could not be opened (no
    // permission) reads as empty, and so does what would make a read wait.
    std::istream& Rewound();

    // The whole file, at most limit bytes of it, from its start; false when
    // a read failed or would have had to wait, with what came before.
    bool ReadAll(std::string& content, size_t limit);

private:
    class Buffer;
    bool TakePipe();

    bool regular_ = false;
    bool piped_ = false;
    std::string content_;  // a pipe's, as it was read
    bool exists_ = false;
    long long size_ = -1;
    int fd_ = -1;
    int openError_ = 0;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

}  // namespace sys
