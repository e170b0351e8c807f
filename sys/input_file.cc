#include "sys/input_file.h"

#include <algorithm>
#include <cerrno>
#include <streambuf>

#include "sys/file_calls.h"
#include "sys/wipe.h"

namespace sys {

using namespace file_calls;

// Reads the descriptor in large pieces; a read error ends the data like the
// end of the file.
// A pipe's copy is served from memory instead.
class InputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd, std::string* held = nullptr) : fd_(fd), held_(held) {}
    ~Buffer() override { Wipe(chunk_, sizeof chunk_); }
    // Back to the start of the file; false ends the data at once.
    void Reset(bool atStart) {
        setg(chunk_, chunk_, chunk_);
        if (held_ != nullptr && atStart)
            setg(held_->data(), held_->data(), held_->data() + held_->size());
        atStart_ = atStart && held_ == nullptr;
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
    std::string* held_;
    bool atStart_ = true;
    char chunk_[65536];
};

InputFile::InputFile(const std::string& path, Pipes pipes) {
    if (path.empty())
        return;
    fd_ = OpenForReading(path);
    if (fd_ >= 0) {
        exists_ = true;
        regular_ = IsRegularFile(fd_, size_);
        if (!regular_ && pipes == Pipes::kTaken && IsHeldPipe(fd_, path))
            regular_ = piped_ = TakePipe();
    } else {
        openError_ = errno;
        exists_ = openError_ != ENOENT && openError_ != ENOTDIR;
        // A file that exists but may not be read is still a file: it has no
        // settings for us.
        regular_ = NamesRegularFile(path, size_);
    }
    buffer_ = std::make_unique<Buffer>(regular_ && !piped_ ? fd_ : -1, piped_ ? &content_ : nullptr);
    stream_ = std::make_unique<std::istream>(buffer_.get());
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        Close(fd_);
    Wipe(content_);
}

// Its writer decides when it ends: the caller that handed it over.
bool InputFile::TakePipe() {
    if (!WaitForData(fd_))
        return false;
    char piece[65536];
    for (;;) {
        long n = ReadSome(fd_, piece, sizeof piece);
        if (n <= 0)
            break;  // the end, or an error, which ends the data as in a file
        if (content_.size() + static_cast<size_t>(n) > kMostPiped) {
            Wipe(piece, sizeof piece);
            Wipe(content_);
            return false;
        }
        if (content_.capacity() < kMostPiped)
            content_.reserve(kMostPiped);  // once, so that no copy is left behind in a freed block
        content_.append(piece, static_cast<size_t>(n));
    }
    Wipe(piece, sizeof piece);
    size_ = static_cast<long long>(content_.size());
    return true;
}

std::istream& InputFile::Rewound() {
    if (!stream_) {
        buffer_ = std::make_unique<Buffer>(-1);
        stream_ = std::make_unique<std::istream>(buffer_.get());
    }
    stream_->clear();
    buffer_->Reset(fd_ < 0 || !regular_ || piped_ || Rewind(fd_));
    return *stream_;
}

bool InputFile::ReadAll(std::string& content, size_t limit) {
    content.clear();
    if (piped_) {
        content.assign(content_, 0, std::min(limit, content_.size()));
        return true;
    }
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
