#pragma once

// POSIX only: the signals by name, and those by which a caller asks a
// process to end, shared by the tool and the plugin.
#include <signal.h>

#include <string>

namespace sys {

struct SignalEntry {
    int number;
    const char* name;
    // Its default action ends the process and another process sends it, the
    // kernel's limits on CPU time and file size and an inherited alarm()
    // included. Not a stop: SIGKILL and SIGSTOP, which cannot be caught; the
    // faults of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, and
    // SIGTRAP and SIGSYS, a breakpoint and a forbidden system call), after
    // which the driver must not be called again; SIGPIPE, which the tool
    // ignores so that a reader gone cannot end it. SIGABRT is one: a watchdog
    // sends it, and the process's own abort() unblocks it and still ends at
    // once. The real-time signals are stops too.
    bool stop;
};

// Every signal with a name of its own, the real-time ones aside.
extern const SignalEntry kSignals[];
extern const unsigned kSignalCount;

// "SIGTERM", "SIGRTMIN+3", or "signal N".
std::string SignalName(int number);

// Calls each(sig) for every stop signal.
template <typename Each>
void ForEachStopSignal(Each each) {
    for (unsigned i = 0; i < kSignalCount; ++i)
        if (kSignals[i].stop)
            each(kSignals[i].number);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN, last = SIGRTMAX; sig <= last; ++sig)
        each(sig);
#endif
}

inline bool IsStopSignal(int number) {
    bool stop = false;
    ForEachStopSignal([&](int sig) { stop |= sig == number; });
    return stop;
}

// A signal that the process was started with ignored (nohup, a background
// job of a shell) stays ignored: its caller relies on that.
inline bool Ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace sys
