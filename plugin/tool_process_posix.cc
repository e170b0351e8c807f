#include "plugin/tool_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <cstdlib>

#include "sys/signals.h"
#include "sys/wipe.h"

extern char** environ;

namespace plugin {

namespace {

constexpr double kGraceSeconds = 2;
// After the tool's end, how long what is still in the pipe is read: a
// process that escaped the tool's group may hold it open.
constexpr double kDrainSeconds = 0.5;
// The tool prints at most a few MB: 64 diagnostic records of at most 32 KB
// each, the statement and a few lines.
constexpr size_t kMostKept = 4 << 20;

// What the plugin found when it first started a tool: a signal ignored then
// stays ignored, here and in the tool, as a Unix program passes it on.
struct Signals {
    sigset_t handled;  // the stop signals the plugin acts on
    bool pipeIgnored = false;
    bool childIgnored = false;
    int toTool = SIGTERM;  // ends the tool: the deadline's, and the plugin's death's
};

// Signals reach the loop as bytes through a pipe, so that poll wakes up.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int signal) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

class Clock {
public:
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int PollMilliseconds(double seconds) {
    return static_cast<int>(std::clamp(seconds * 1000 + 1, 1.0, 1e6));
}

// True once the child has ended. It stays a zombie, so that its pid, and
// with it the id of its process group, cannot be taken by another process
// while the group is still sent signals.
bool Ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        if (errno != EINTR)
            return true;
    return info.si_pid == pid;
}

class Watch {
public:
    Watch(pid_t pid, int out, const Clock& clock, const UncountedSeconds& uncounted)
        : pid_(pid), out_(out), clock_(clock), uncounted_(uncounted) {}
    ~Watch() {
        if (out_ >= 0)
            close(out_);
    }

    // The run's time so far without the uncounted seconds.
    double Counted() const { return clock_.Elapsed() - uncountedSeconds_; }
    // Past the deadline, what the tool prints moves nothing.
    void StopCounting() { counting_ = false; }

    // Reads output and signals until the child has ended, its counted time
    // has reached seconds, or, when stoppable, a stop signal came.
    void Until(double seconds, bool stoppable) {
        while (true) {
            if (!ended_)
                ended_ = Ended(pid_);
            if (ended_ || (stoppable && stopSignal_ != 0))
                return;
            double left = seconds - Counted();
            if (left <= 0)
                return;
            pollfd fds[2] = {{out_, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
            if (poll(fds, 2, PollMilliseconds(left)) < 0)
                continue;  // EINTR: a signal, whose byte is in the pipe
            if (fds[0].revents != 0)
                ReadSome();
            if (fds[1].revents != 0)
                DrainSignals();
        }
    }

    // The rest of the output once the group is killed. A process outside
    // the group could still hold the pipe open, so the wait is bounded.
    void ReadRest() {
        Clock clock;
        for (double left = kDrainSeconds; out_ >= 0 && left > 0; left = kDrainSeconds - clock.Elapsed()) {
            pollfd fd = {out_, POLLIN, 0};
            if (poll(&fd, 1, PollMilliseconds(left)) > 0)
                ReadSome();
        }
    }

    bool ended() const { return ended_; }
    int stopSignal() const { return stopSignal_; }
    std::string& text() { return text_; }

private:
    void ReadSome() {
        char buffer[65536];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            // Beyond what the tool ever prints, the rest is read and dropped,
            // so that a probe that does not stop writing cannot fill the
            // plugin's memory, nor block on a full pipe.
            const size_t kept = std::min(static_cast<size_t>(n), kMostKept - std::min(kMostKept, text_.size()));
            if (kept == 0)
                return;
            text_.append(buffer, kept);
            if (uncounted_ && counting_)
                uncountedSeconds_ = uncounted_(text_, clock_.Elapsed());
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(out_);
            out_ = -1;
        }
    }

    void DrainSignals() {
        unsigned char bytes[64];
        ssize_t n;
        while ((n = read(gSignalPipe[0], bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                if (bytes[i] != SIGCHLD && stopSignal_ == 0)
                    stopSignal_ = bytes[i];
    }

    pid_t pid_;
    int out_;
    const Clock& clock_;
    const UncountedSeconds& uncounted_;
    double uncountedSeconds_ = 0;
    bool counting_ = true;
    bool ended_ = false;
    int stopSignal_ = 0;
    std::string text_;
};

// Once, before the first tool is started.
const Signals& InstallHandlers() {
    static const Signals signals = [] {
        Signals s;
        if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            gSignalPipe[0] = gSignalPipe[1] = -1;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // Blocked meanwhile: an ignored signal that comes while the handler
        // stands in for a moment is dropped when SIG_IGN is put back.
        sigset_t stops;
        sigset_t mask;
        sigemptyset(&stops);
        sys::ForEachStopSignal([&](int sig) { sigaddset(&stops, sig); });
        sigprocmask(SIG_BLOCK, &stops, &mask);
        sigemptyset(&s.handled);
        sys::ForEachStopSignal([&](int sig) {
            struct sigaction before {};
            sigaction(sig, &action, &before);
            if (sys::Ignored(before)) {
                sigaction(sig, &before, nullptr);
            } else {
                sigaddset(&s.handled, sig);
                sigdelset(&mask, sig);
            }
        });
        // SIGTERM, unless the tool inherits it ignored: then another signal
        // that it acts on, and SIGKILL only where there is none.
        if (!sigismember(&s.handled, SIGTERM)) {
            s.toTool = SIGKILL;
            sys::ForEachStopSignal([&](int sig) {
                if (s.toTool == SIGKILL && sigismember(&s.handled, sig))
                    s.toTool = sig;
            });
        }
        // Even where the plugin was started with it ignored: the tool is
        // reaped.
        struct sigaction before {};
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigaction(SIGCHLD, &action, &before);
        s.childIgnored = sys::Ignored(before);
        // An engine that stops reading must not kill the plugin before it
        // has ended the tool.
        s.pipeIgnored = signal(SIGPIPE, SIG_IGN) == SIG_IGN;
        sigdelset(&mask, SIGCHLD);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return s;
    }();
    return signals;
}

// Marks every descriptor from 3 on to be closed by exec: system calls only.
bool CloseOnExecFrom3() {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return true;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    const rlim_t last = std::min<rlim_t>(files.rlim_cur, 1 << 20);
    for (rlim_t fd = 3; fd < last; ++fd)
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return true;
}

// The descriptors a child starts with.
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
    int settings = -1;  // becomes its descriptor 3, where there is one
    int report = -1;    // where the exec's error goes
};

// In the child between vfork and exec, which shares the plugin's memory:
// system calls only, nothing that allocates or changes a variable of the
// plugin's. The child gets every signal as the plugin got it: the ones
// ignored then still ignored, the others at their default. The tool gets a
// process group of its own; the settings command a session of its own,
// which leaves it without a terminal.
[[noreturn]] void StartChild(const Signals& signals, pid_t parent, const char* program, char** argv,
                             ChildStreams streams, bool session) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    struct sigaction ignore = fallback;
    ignore.sa_handler = SIG_IGN;
    sys::ForEachStopSignal([&](int sig) {
        if (sigismember(&signals.handled, sig))
            sigaction(sig, &fallback, nullptr);
    });
    sigaction(SIGCHLD, signals.childIgnored ? &ignore : &fallback, nullptr);
    sigaction(SIGPIPE, signals.pipeIgnored ? &ignore : &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (session)
        setsid();
    else
        setpgid(0, 0);
#ifdef __linux__
    // A plugin killed with SIGKILL (an engine's own timeout, to the plugin
    // or its whole group) cannot end the tool, and the tool's own process
    // group escapes a kill of the plugin's group: the kernel sends the tool
    // a stop signal when the plugin dies, and the tool cancels its
    // statement before it ends.
    prctl(PR_SET_PDEATHSIG, signals.toTool);
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
    // What the engine left open above the standard streams is none of the
    // child's: closed by the exec, after the report pipe has served. The
    // settings' memory file alone is passed on, as descriptor 3.
    bool ready = dup2(streams.in, 0) >= 0 && dup2(streams.out, 1) >= 0 && dup2(streams.err, 2) >= 0 &&
                 CloseOnExecFrom3();
    if (ready && streams.settings >= 0) {
        if (streams.report == 3)
            streams.report = fcntl(3, F_DUPFD_CLOEXEC, 4);
        ready = streams.settings == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(streams.settings, 3) == 3;
    }
    if (ready)
        execve(program, argv, environ);
    int error = errno;
    ssize_t ignored = write(streams.report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

std::vector<char*> Argv(std::vector<std::string>& strings) {
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// vfork, as posix_spawn does, spares copying the plugin's page tables; with
// every signal blocked no handler runs in the child before it has put the
// default actions back. -1 with errno set when there is no child; else the
// child, and in execError why its exec failed (0 when it did not).
pid_t Spawn(const Signals& signals, const char* program, char** argv, ChildStreams streams, bool session,
            int& execError) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    streams.report = report[1];
    pid_t parent = getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    pid_t pid = vfork();
    if (pid == 0)
        StartChild(signals, parent, program, argv, streams, session);
    int forkError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        errno = forkError;
        return -1;
    }
    // Also here, so that the group exists before the first kill (a session
    // leader has one already).
    if (!session)
        setpgid(pid, pid);
    execError = 0;
    ssize_t n;
    while ((n = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof execError))
        execError = 0;
    close(report[0]);
    return pid;
}

}  // namespace

std::string TrustedProbe(const std::string& path, std::string& problem) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        problem = path + ": " + std::strerror(errno);
        return "";
    }
    // The program and every folder above it: owned by root or by this user,
    // and writable by no one else. A folder with the sticky bit (/tmp) lets
    // others add entries, but not replace one of ours.
    const uid_t self = geteuid();
    for (std::string part = resolved;;) {
        struct stat info;
        if (stat(part.c_str(), &info) != 0) {
            problem = path + ": " + part + ": " + std::strerror(errno);
            return "";
        }
        const bool shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
        if ((info.st_uid != 0 && info.st_uid != self) || (shared && !sticky)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            problem = path + ": not run, since another user than root and this one can change " + part +
                      " (owner uid " + std::to_string(info.st_uid) + ", mode " + mode + ")";
            return "";
        }
        if (part == "/")
            break;
        const size_t slash = part.rfind('/');
        part = slash == 0 ? "/" : part.substr(0, slash);
    }
    // What was judged is what runs, even if a link on the way is changed.
    return resolved;
}

std::string DefaultTool(const std::string& installed) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        std::string beside = path.substr(0, path.rfind('/') + 1) + "norvalix";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return installed;
}

ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int settingsDescriptor) {
    Clock clock;
    ToolRun run;
    const Signals& signals = InstallHandlers();

    std::vector<std::string> strings = {tool};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(strings);

    int out[2];
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || pipe2(out, O_CLOEXEC) != 0) {
        run.error = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    int execError = 0;
    pid_t pid = Spawn(signals, tool.c_str(), argv.data(), {null, out[1], out[1], settingsDescriptor, -1}, false,
                      execError);
    int forkError = errno;
    close(null);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        run.error = std::string("vfork: ") + std::strerror(forkError);
        return run;
    }
    Watch watch(pid, out[0], clock, uncounted);
    bool started = execError == 0;
    if (started)
        watch.Until(timeoutSeconds, true);
    bool stopped = started && !watch.ended();  // by the deadline or a stop signal
    if (stopped) {
        watch.StopCounting();
        kill(-pid, signals.toTool);
        // A stopped tool (a job-control stop, a debugger) would hold its stop
        // signal pending, and its server session with it, until the SIGKILL:
        // it is continued, as timeout(1) does, so that it cancels its statement.
        if (signals.toTool != SIGKILL)
            kill(-pid, SIGCONT);
        watch.Until(watch.Counted() + kGraceSeconds, false);
    }
    // Whatever is left of its group; the zombie keeps the group's id ours.
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    watch.ReadRest();
    run.seconds = std::max(0.0, watch.Counted());
    run.text = std::move(watch.text());

    if (!started) {
        run.end = ToolRun::End::kNotStarted;
        run.error = tool + ": " + std::strerror(execError);
    } else if (watch.stopSignal() != 0) {
        run.end = ToolRun::End::kInterrupted;
        run.signal = sys::SignalName(watch.stopSignal());
    } else if (stopped) {
        run.end = ToolRun::End::kTimedOut;
    } else if (WIFEXITED(status)) {
        run.end = ToolRun::End::kExited;
        run.code = WEXITSTATUS(status);
    } else {
        run.end = ToolRun::End::kSignaled;
        run.signal = sys::SignalName(WTERMSIG(status));
        run.stopSignal = sys::IsStopSignal(WTERMSIG(status));
    }
    return run;
}

std::string FindProgram(const std::string& name, std::string& problem) {
    if (name.find('/') != std::string::npos)
        return TrustedProbe(name, problem);
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        // A relative folder (".", or an empty entry) would be the engine's
        // working folder.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return TrustedProbe(candidate, problem);
    }
    problem = name + ": not found in PATH (" + folders + ")";
    return "";
}

CommandRun::~CommandRun() {
    sys::Wipe(errors);
}

void RunCommand(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds,
                SecretBuffer& out, CommandRun& run) {
    Clock clock;
    const Signals& signals = InstallHandlers();
    std::vector<std::string> strings = args;
    std::vector<char*> argv = Argv(strings);

    int output[2];
    int errors[2];
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        run.error = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    // The plugin's ends only: the command writes as to any pipe.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    int execError = 0;
    pid_t pid = Spawn(signals, program.c_str(), argv.data(), {null, output[1], errors[1], -1, -1}, true, execError);
    const int forkError = errno;
    close(null);
    close(output[1]);
    close(errors[1]);
    int fds[2] = {output[0], errors[0]};
    auto closeAll = [&] {
        for (int& fd : fds)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
    };
    if (pid < 0) {
        closeAll();
        run.error = std::string("vfork: ") + std::strerror(forkError);
        return;
    }

    char piece[65536];
    int stopSignal = 0;
    bool tooMuch = false;
    // Reads what is there; false once both pipes have ended.
    auto readSome = [&](int waitMilliseconds) {
        pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
        if (poll(polled, 3, waitMilliseconds) < 0)
            return true;  // EINTR: a signal, whose byte is in the pipe
        if (polled[0].revents != 0) {
            // Straight into the locked buffer; a full buffer, one byte more
            // than any settings file, is a command that printed too much.
            ssize_t n = read(fds[0], out.data() + out.size(), out.room());
            if (n > 0 && out.room() > 0) {
                out.Grew(static_cast<size_t>(n));
                tooMuch = out.room() == 0;
            } else if (n > 0) {
                tooMuch = true;
            }
            else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[0]);
                fds[0] = -1;
            }
        }
        if (polled[1].revents != 0) {
            ssize_t n = read(fds[1], piece, sizeof piece);
            if (n > 0) {
                const size_t kept = std::min(static_cast<size_t>(n), kMostErrors - std::min(kMostErrors, run.errors.size()));
                if (run.errors.capacity() < kMostErrors)
                    run.errors.reserve(kMostErrors);
                run.errors.append(piece, kept);
                run.errorsCut |= kept < static_cast<size_t>(n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[1]);
                fds[1] = -1;
            }
        }
        if (polled[2].revents != 0) {
            unsigned char bytes[64];
            ssize_t n;
            while ((n = read(gSignalPipe[0], bytes, sizeof bytes)) > 0)
                for (ssize_t i = 0; i < n; ++i)
                    if (bytes[i] != SIGCHLD && stopSignal == 0)
                        stopSignal = bytes[i];
        }
        return fds[0] >= 0 || fds[1] >= 0;
    };

    bool ended = execError != 0;
    bool stopped = false;
    std::optional<Clock> since;  // the command's end
    while (true) {
        if (!ended)
            ended = Ended(pid);
        if (ended && !since)
            since.emplace();
        if (tooMuch || stopSignal != 0) {
            stopped = !ended;
            break;
        }
        // After its end, what is still in the pipes is read for a moment: a
        // process it left behind may hold them open.
        if (since && since->Elapsed() >= kDrainSeconds)
            break;
        const double left = ended ? kDrainSeconds - since->Elapsed() : timeoutSeconds - clock.Elapsed();
        if (left <= 0) {
            stopped = true;
            break;
        }
        if (!readSome(PollMilliseconds(ended ? std::min(left, 0.05) : left)) && ended)
            break;
    }
    if (stopped) {
        kill(-pid, signals.toTool);
        if (signals.toTool != SIGKILL)
            kill(-pid, SIGCONT);
        for (Clock grace; !Ended(pid) && grace.Elapsed() < kGraceSeconds;)
            readSome(PollMilliseconds(std::min(0.05, kGraceSeconds - grace.Elapsed())));
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    sys::Wipe(piece, sizeof piece);
    run.seconds = clock.Elapsed();

    if (execError != 0) {
        run.end = CommandRun::End::kNotStarted;
        run.error = program + ": " + std::strerror(execError);
    } else if (stopSignal != 0) {
        run.end = CommandRun::End::kInterrupted;
        run.signal = sys::SignalName(stopSignal);
    } else if (tooMuch) {
        run.end = CommandRun::End::kTooMuch;
    } else if (stopped) {
        run.end = CommandRun::End::kTimedOut;
    } else if (WIFEXITED(status)) {
        run.end = CommandRun::End::kExited;
        run.code = WEXITSTATUS(status);
    } else {
        run.end = CommandRun::End::kSignaled;
        run.signal = sys::SignalName(WTERMSIG(status));
    }
}

}  // namespace plugin
