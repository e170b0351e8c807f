#include "plugin/child_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>

#include "sys/signals.h"

extern char** environ;

namespace plugin {

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int signal) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    ssize_t ignored = write(gSignalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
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
    bool ready =
        dup2(streams.in, 0) >= 0 && dup2(streams.out, 1) >= 0 && dup2(streams.err, 2) >= 0 && CloseOnExecFrom3();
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

}  // namespace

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

int SignalPipe() {
    return gSignalPipe[0];
}

void TakeSignals(int& stopSignal) {
    unsigned char bytes[64];
    ssize_t n;
    while ((n = read(gSignalPipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (bytes[i] != SIGCHLD && stopSignal == 0)
                stopSignal = bytes[i];
}

int PollMilliseconds(double seconds) {
    return static_cast<int>(std::clamp(seconds * 1000 + 1, 1.0, 1e6));
}

bool Ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        if (errno != EINTR)
            return true;
    return info.si_pid == pid;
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

void StopGroup(pid_t pid, const Signals& signals) {
    kill(-pid, signals.toTool);
    if (signals.toTool != SIGKILL)
        kill(-pid, SIGCONT);
}

int Reap(pid_t pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace plugin
