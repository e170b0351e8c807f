#pragma once

#include <string>

#include "plugin/secret_buffer.h"

// Getting the decrypted settings without a file, and handing them to the
// tool the same way: the part that differs between POSIX and Windows.
namespace plugin {

// More than any settings file holds: the tool reads only the records before
// the four settings, and a decrypting command that prints more is broken.
// It is also the most the tool takes from a pipe, and well within the 8 MiB
// that a user may lock in memory by default.
constexpr size_t kMostSettings = 1 << 20;

// The file NAME of the systemd credentials directory, read into buffer;
// false with why not in problem (no directory, no such credential, too
// large).
bool ReadCredential(const std::string& name, SecretBuffer& buffer, std::string& problem);

// The settings as the tool reads a file, without one on any disk. On Linux a
// memory file sealed against writes, growth and shrinking, its pages locked
// in memory: the tool gets it as its descriptor 3 and the path /dev/fd/3. On
// Windows a named pipe of a random name that only the plugin's user may
// open, served from locked memory to each open for as long as this lives.
class HandedSettings {
public:
    HandedSettings() = default;
    ~HandedSettings();
    HandedSettings(const HandedSettings&) = delete;
    HandedSettings& operator=(const HandedSettings&) = delete;

    // False with why not in problem.
    bool Make(std::string_view text, std::string& problem);
    // What the tool is given as its settings path.
    std::string Path() const;
    // What RunTool hands the tool (-1 for none).
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    void* mapped_ = nullptr;
    size_t size_ = 0;
    void* server_ = nullptr;  // Windows: the pipe's server
    std::string path_;
};

// Keeps the plugin's own copy of the settings where only it can read it:
// no core dump, and (Linux) no other process of its user may read its
// memory or its descriptors, which a debugger or /proc/PID/mem could.
void GuardTheProcess();

}  // namespace plugin
