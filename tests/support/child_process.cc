/*
 * Starts child processes with posix_spawn and collects what they print. ChildProcess gives the
 * child /dev/null as standard input, sets standard output by the Stdout mode and sends standard
 * error to a pipe; it spawns with every signal at its default. ReadSome polls both pipe ends, and
 * ReadUntil and Wait are built on it. Wait drains until both pipes close, kills the child past its
 * deadline, then reaps it to fill in the exit code or signal, the elapsed time and the peak
 * memory. StartProcess and StopProcess run a background child whose output goes to /dev/null, and
 * StatusMask reads a signal mask from /proc.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

// Takes both error conventions: -1 with errno, as pipe2 gives, or the error number itself, as
// posix_spawn returns; zero means success and does not throw.
void Check(int rc, const char* what) {
    if (rc != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc == -1 ? errno : rc));
}

// Texts as the NULL-ended array of C strings that posix_spawn takes.
class CStrings {
public:
    // pointers_ point into the elements of strings_, which is not changed after this loop; the
    // trailing nullptr ends the array as posix_spawn expects.
    explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

using Arguments = CStrings;

// The parent's environment with some variables added or replaced.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    // The map keeps one value per name, so an extra variable replaces the inherited one (PATH=/bin
    // with extra PATH=/x gives PATH=/x). Entries without '=' are dropped, and the result comes out
    // sorted by name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : extra)
        vars[name] = value;
    std::vector<std::string> strings;
    for (const auto& [name, value] : vars)
        strings.push_back(name + "=" + value);
    return strings;
}

double Now() {
    // The steady clock, so that a change of the wall clock cannot stretch or shrink a measured run
    // or a deadline.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every signal at its default and none blocked, as a caller that ignores
// none starts a program: a test run from nohup or a shell's background job
// would otherwise hand its ignored SIGHUP, SIGINT and SIGQUIT on to what it
// starts (ctest's own children get them reset).
class DefaultSignals {
public:
    DefaultSignals() {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~DefaultSignals() { posix_spawnattr_destroy(&attr_); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                           const std::map<std::string, std::string>& env, Stdout out) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions below give the
    // child its own descriptors 1 and 2 without that flag.
    Check(pipe2(outPipe, O_CLOEXEC), "pipe");
    Check(pipe2(errPipe, O_CLOEXEC), "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (out) {
    case Stdout::Pipe:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        break;
    // With descriptor 1 closed, the first descriptor the child opens becomes its standard output.
    // The parent still sees end of file on outPipe[0] once it closes outPipe[1].
    case Stdout::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Stdout::BrokenPipe:
        // The read end is closed before the spawn, so no reader ever exists and each write by the
        // child fails with EPIPE or raises SIGPIPE.
        close(outPipe[0]);
        outPipe[0] = -1;
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        break;
    case Stdout::Full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    CStrings environment(Environment(env));
    Arguments arguments(argv);

    DefaultSignals signals;
    start_ = Now();
    // A name without a slash is searched in PATH; a path is used as given.
    int rc = file.find('/') == std::string::npos
                 ? posix_spawnp(&pid_, file.c_str(), &actions, signals.get(), arguments.get(), environment.get())
                 : posix_spawn(&pid_, file.c_str(), &actions, signals.get(), arguments.get(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the pipes would never reach end of file and ReadSome
    // would keep waiting after the child ended.
    close(outPipe[1]);
    close(errPipe[1]);
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
    if (rc != 0) {
        // A failed spawn leaves pid_ at -1, so Signal and the destructor do nothing to any
        // process.
        pid_ = -1;
        Check(rc, "posix_spawn");
    }
}

ChildProcess::~ChildProcess() {
    // Wait(0) finds its deadline already passed: it kills the child at once and still collects
    // output for up to 2 s before reaping.
    if (pid_ > 0 && !reaped_)
        Wait(0);
    for (int fd : fds_)
        if (fd >= 0)
            close(fd);
}

void ChildProcess::Signal(int sig) const {
    if (pid_ > 0 && !reaped_)
        kill(pid_, sig);
}

bool ChildProcess::ReadSome(double timeoutSeconds) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    // False only once both pipes have ended; poll skips a slot whose descriptor is -1.
    if (fds_[0] < 0 && fds_[1] < 0)
        return false;
    // The extra millisecond keeps a timeout below 1 ms from truncating to 0, which would turn a
    // wait into a busy loop.
    int ready = poll(fds, 2, static_cast<int>(timeoutSeconds * 1000) + 1);
    if (ready < 0 && errno == EINTR)
        return true;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // A read of 0 (the writer closed, or POLLHUP) or an error ends that stream for good.
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::ReadUntil(const std::function<bool(const std::string&)>& done, double timeoutSeconds) {
    double deadline = Now() + timeoutSeconds;
    // done is tested before every read and once more after a timeout or end of output, so output
    // that arrived last still counts.
    while (!done(result_.out)) {
        double left = deadline - Now();
        if (left <= 0 || !ReadSome(left))
            return done(result_.out);
    }
    return true;
}

bool ChildProcess::Ended() const {
    if (reaped_)
        return true;
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped so that Wait can still collect its status; with WNOHANG,
    // si_pid stays 0 while it runs.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

RunResult ChildProcess::Wait(double timeoutSeconds) {
    if (reaped_)
        return result_;
    double deadline = Now() + timeoutSeconds;
    for (;;) {
        double left = deadline - Now();
        // With a timeout of 60 s the child is killed at 60 s and output is read until both pipes
        // close or until 62 s, whichever comes first.
        if (left <= 0) {
            if (result_.timedOut)
                break;  // a child of it still holds the pipes
            result_.timedOut = true;
            kill(pid_, SIGKILL);
            deadline += 2;  // collect what it printed before the kill
            continue;
        }
        if (!ReadSome(left))
            break;
    }
    int status = 0;
    rusage usage{};
    // Blocks until the child is gone, retrying when a signal interrupts; on Linux ru_maxrss is in
    // kilobytes.
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    result_.maxRssKb = usage.ru_maxrss;
    result_.seconds = Now() - start_;
    if (WIFEXITED(status))
        result_.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.signal = WTERMSIG(status);
    return result_;
}

RunResult RunProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& dir,
                     const std::map<std::string, std::string>& env, double timeoutSeconds, Stdout out) {
    // The destructor of the temporary finds it already reaped and only closes the pipes.
    return ChildProcess(file, argv, dir, env, out).Wait(timeoutSeconds);
}

int StartProcess(const std::string& file, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    CStrings environment(Environment(env));
    Arguments arguments(argv);
    pid_t pid = 0;
    DefaultSignals signals;
    // Always spawned through PATH search, and in the parent's working directory; the caller must
    // reap the pid with StopProcess.
    int rc = posix_spawnp(&pid, file.c_str(), &actions, signals.get(), arguments.get(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    Check(rc, "posix_spawn");
    return pid;
}

void StopProcess(int pid) {
    kill(pid, SIGKILL);
    int status = 0;
    // Waiting after the kill reaps the child, so that no zombie stays behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

unsigned long long StatusMask(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = field + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoull(line.substr(prefix.size()), nullptr, 16);
    return 0;
}
