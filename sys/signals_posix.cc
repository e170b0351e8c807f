/*
 * Lists every signal that has a name of its own, with a flag saying whether it is a stop signal,
 * and names a signal by its number. The header's ForEachStopSignal and IsStopSignal walk this
 * table. SignalName looks in the table first, then in the real-time range, and falls back to the
 * bare number.
 */
#include "sys/signals.h"

namespace sys {

// ForEachStopSignal and IsStopSignal read only the stop flag, so a wrong flag here adds a signal
// to, or drops one from, every caller at once.
const SignalEntry kSignals[] = {
    {SIGHUP, "SIGHUP", true},       {SIGINT, "SIGINT", true},       {SIGQUIT, "SIGQUIT", true},
    {SIGILL, "SIGILL", false},      {SIGTRAP, "SIGTRAP", false},    {SIGABRT, "SIGABRT", true},
    {SIGBUS, "SIGBUS", false},      {SIGFPE, "SIGFPE", false},      {SIGKILL, "SIGKILL", false},
    {SIGUSR1, "SIGUSR1", true},     {SIGSEGV, "SIGSEGV", false},    {SIGUSR2, "SIGUSR2", true},
    {SIGPIPE, "SIGPIPE", false},    {SIGALRM, "SIGALRM", true},     {SIGTERM, "SIGTERM", true},
    {SIGCHLD, "SIGCHLD", false},    {SIGCONT, "SIGCONT", false},    {SIGSTOP, "SIGSTOP", false},
    {SIGTSTP, "SIGTSTP", false},    {SIGTTIN, "SIGTTIN", false},    {SIGTTOU, "SIGTTOU", false},
    {SIGURG, "SIGURG", false},      {SIGXCPU, "SIGXCPU", true},     {SIGXFSZ, "SIGXFSZ", true},
    {SIGVTALRM, "SIGVTALRM", true}, {SIGPROF, "SIGPROF", true},     {SIGWINCH, "SIGWINCH", false},
    {SIGSYS, "SIGSYS", false},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", true},
#endif
#ifdef SIGIO
    {SIGIO, "SIGIO", true},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", true},
#endif
};

// Taken from the array's size, so the count stays right whichever of the #ifdef entries the
// platform leaves in.
const unsigned kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::string SignalName(int number) {
    for (const SignalEntry& entry : kSignals)
        if (entry.number == number)
            return entry.name;
#ifdef SIGRTMIN
    // The table is checked first, so a number it names never gets a real-time name.
    if (number == SIGRTMIN)
        return "SIGRTMIN";
    // If SIGRTMIN were 34, then 37 gives "SIGRTMIN+3".
    if (number > SIGRTMIN && number <= SIGRTMAX)
        return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
#endif
    // Any other number, such as 0 or a negative one, gives "signal 0" or "signal -1".
    return "signal " + std::to_string(number);
}

}  // namespace sys
