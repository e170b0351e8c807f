#include "sys/input_file.h"

#include <algorithm>
#include <cerrno>
#include <streambuf>

#include "sys/file_calls.h"

namespace sys {

using namespace file_calls;

// Reads the descriptor in large pieces; a read error ends the data like the
// end of the file.
class InputFile::Buffer : public std::streambuf {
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

InputFile::InputFile(const std::string& path) {
    if (path.empty())
        return;
    fd_ = OpenForReading(path);
    if (fd_ >= 0) {
        exists_ = true;
        regular_ = IsRegularFile(fd_, size_);
    } else {
        openError_ = errno;
        exists_ = openError_ != ENOENT && openError_ != ENOTDIR;
        // A file that exists but may not be read is still a file: it has no
        // settings for us.
        regular_ = NamesRegularFile(path, size_);
    }
    buffer_ = std::make_unique<Buffer>(regular_ ? fd_ : -1);
    stream_ = std::make_unique<std::istream>(buffer_.get());
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        Close(fd_);
}

std::istream& InputFile::Rewound() {
    if (!stream_) {
        buffer_ = std::make_unique<Buffer>(-1);
        stream_ = std::make_unique<std::istream>(buffer_.get());
    }
    stream_->clear();
    buffer_->Reset(fd_ < 0 || !regular_ || Rewind(fd_));
    return *stream_;
}

bool InputFile::ReadAll(std::string& content, size_t limit) {
    content.clear();
    if (fd_ < 0 || !regular_)
        return true;
    if (!Rewind(fd_))
        return false;
    char piece[65536];
    while (content.size() < limit) {
        const size_t want = std::min(sizeof piece, limit - content.size());
        long n = ReadSome(fd_, piece, static_cast<unsigned>(want));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        content.append(piece, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace sys
