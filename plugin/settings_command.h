#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plugin/secret_buffer.h"

// Running the settings command, which prints the settings for one run: the
// part that differs between POSIX and Windows.
namespace plugin {

// How the settings command ended. What it printed is in the plugin's
// SecretBuffer, never here; its standard error, cut short, is, and is wiped
// with it.
struct CommandRun {
    enum class End {
        kExited,       // with code
        kSignaled,     // killed by signal
        kTimedOut,     // the deadline passed and the plugin ended it
        kInterrupted,  // the plugin was told to stop and ended it
        kTooMuch,      // it printed more than the buffer holds, and was ended
        kNotStarted,   // error says why
    };
    End end = End::kNotStarted;
    int code = 0;
    std::string signal;
    std::string error;
    std::string errors;      // its standard error, the first kMostErrors bytes
    bool errorsCut = false;  // there was more
    double seconds = 0;
    CommandRun() = default;
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;
    ~CommandRun();
};
constexpr size_t kMostErrors = 4096;

// Runs the settings command as it is given: standard input the null device,
// no terminal (a session of its own, which also makes it a process group),
// standard output into out up to its capacity, standard error kept up to
// kMostErrors bytes and the rest read away; no other descriptor of the
// plugin's. It is ended as the tool is, at the deadline, on a stop signal,
// and when it prints more than out holds; its group is killed and it is
// reaped before this returns.
void RunCommand(const std::string& program, const std::vector<std::string>& argv, double timeoutSeconds,
                SecretBuffer& out, CommandRun& run);

}  // namespace plugin
