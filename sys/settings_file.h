#pragma once

#include <istream>
#include <memory>
#include <string>

namespace sys {

// The settings file, opened once and read from that one descriptor, so that
// nothing can be swapped in between the check and the reads. The open does
// not block (a FIFO would), and only a regular file counts: not a FIFO, a
// device, a directory, nor a file of procfs or sysfs, whose reads may block
// or have side effects.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& path);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // False when the path names no regular file.
    bool IsRegular() const { return regular_; }

    // False only when the path names nothing at all.
    bool Exists() const { return exists_; }

    // Whether the path could be opened for reading: false for a regular
    // file without permission.
    bool IsOpen() const { return fd_ >= 0; }

    // The size of the regular file in bytes, -1 for anything else.
    long long Size() const { return size_; }

    // The file from its start. A regular file that could not be opened (no
    // permission) reads as empty.
    std::istream& Rewound();

private:
    class Buffer;
    bool regular_ = false;
    bool exists_ = false;
    long long size_ = -1;
    int fd_ = -1;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::istream> stream_;
};

}  // namespace sys
