#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;
    long maxRssKb = 0;  // peak resident memory
};

// Where a child's standard output goes.
enum class Stdout {
    Pipe,        // collected
    Closed,      // no descriptor 1 at all
    BrokenPipe,  // a pipe whose reader has gone: every write fails
    Full,        // /dev/full: every write fails with ENOSPC
};

// A process started with the given argv (argv[0] included; file is looked up
// in PATH when it has no slash), standard input from /dev/null, in dir, with
// extra variables added to the environment. Its output streams are
// collected until it ends.
class ChildProcess {
public:
    ChildProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                 const std::map<std::string, std::string>& env = {}, Stdout out = Stdout::Pipe);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // Collects output until done(output so far) holds or the time is up;
    // false when it is up, or the output ended, first.
    bool ReadUntil(const std::function<bool(const std::string&)>& done, double timeoutSeconds);
    void Signal(int sig) const;
    // Whether it has ended; it is reaped by Wait all the same.
    bool Ended() const;
    // Collects the rest and reaps it; kills it when it has not ended that
    // long after the call, keeping what it printed until then.
    RunResult Wait(double timeoutSeconds);

private:
    bool ReadSome(double timeoutSeconds);

    int pid_ = -1;
    int fds_[2] = {-1, -1};
    double start_ = 0;
    RunResult result_;
    bool reaped_ = false;
};

// Runs a process to its end, as ChildProcess does.
RunResult RunProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                     const std::map<std::string, std::string>& env = {}, double timeoutSeconds = 60,
                     Stdout out = Stdout::Pipe);

// Starts a process in the background, its output thrown away.
int StartProcess(const std::string& file, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env = {});
// Kills and reaps a process that StartProcess started.
void StopProcess(int pid);

// A signal mask of /proc/PID/status (field "SigIgn", "SigBlk", "ShdPnd"):
// bit n-1 stands for signal n. 0 when the process or the field is not there.
unsigned long long StatusMask(int pid, const std::string& field);
