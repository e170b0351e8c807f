#pragma once

// POSIX only: the signals by which a caller asks a process to end, shared by
// the tool and the plugin.
#include <signal.h>

namespace sys {

// Calls each(sig) for every signal whose default action ends the process and
// that another process sends, the kernel's limits on CPU time and file size
// and an inherited alarm() included. Left out: SIGKILL and SIGSTOP, which
// cannot be caught; the faults of the process itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, and SIGTRAP and SIGSYS, a breakpoint and a forbidden system
// call), after which the driver must not be called again; SIGPIPE, which the
// tool ignores so that a reader gone cannot end it. SIGABRT is in: a watchdog
// sends it, and the process's own abort() unblocks it and still ends at once.
template <typename Each>
void ForEachStopSignal(Each each) {
    static constexpr int kSignals[] = {
        SIGHUP,    SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGIO
        SIGIO,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
    };
    for (int sig : kSignals)
        each(sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN, last = SIGRTMAX; sig <= last; ++sig)
        each(sig);
#endif
}

// A signal that the process was started with ignored (nohup, a background
// job of a shell) stays ignored: its caller relies on that.
inline bool Ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace sys
