#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin/secret_buffer.h"
#include "plugin/verdict.h"

// Starting, watching and ending the tool: the part that differs between
// POSIX and Windows.
namespace plugin {

// The norvalix beside the plugin's own executable, if there is one, else
// the installed tool.
std::string DefaultTool(const std::string& installed);

// The seconds of the run so far that are not the probe's own (the trace's
// pauses), from the tool's output so far and the time of the run at which it
// had grown so; called each time it has grown, never falling, and bounded.
// It may be called from another thread.
using UncountedSeconds = std::function<double(const std::string& output, double seconds)>;

// The tool that -P names, as it is to be started, or "" with why not in
// problem: a program that a user other than root and the plugin's own could
// change is not run, as sudo and OpenSSH judge the programs they run.
std::string TrustedProbe(const std::string& path, std::string& problem);

// Runs the tool with args, standard input from the null device, standard
// output and error read through one pipe, no other descriptor of the
// plugin's, and keeps at most a few MB of what it prints. At the deadline, or when the
// plugin is told to stop (on POSIX any signal of sys::ForEachStopSignal but one it
// was started with ignored, which stays ignored and reaches the tool so; a
// console event on Windows), it ends the tool with everything the tool
// started: on POSIX its process group gets SIGTERM, then SIGKILL after at
// most 2 s; on Windows its job object is terminated. The tool is reaped
// before this returns. The plugin's own death takes the tool with it: on
// Linux the kernel sends the tool SIGTERM, which it acts on as on any stop.
// The uncounted seconds move the deadline and are left out of the run's time.
// With settingsDescriptor (POSIX, -1 for none), the tool gets that
// descriptor as its descriptor 3 and nothing else of the plugin's: the
// memory file that its path /dev/fd/3 names.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int settingsDescriptor = -1);

// The program of the settings command as it is to be started: an absolute
// path as given, or a name found in PATH's absolute folders; judged as -P's
// program is (TrustedProbe). "" with why not in problem.
std::string FindProgram(const std::string& name, std::string& problem);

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
    std::string errors;     // its standard error, the first kMostErrors bytes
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
