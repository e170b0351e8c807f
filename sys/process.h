#pragma once

// The process around a run: safe to hold a secret, and bounded by its caller.
namespace sys {

// First thing in a run, before the settings file is read: no core dump (it
// would hold the password), no descriptor of the caller's but the standard
// streams and the one that settingsPath names (/dev/fd/N), standard streams
// that are closed opened on the null device (so that no database socket
// takes their place and gets the console text), and writes to a closed pipe
// that fail quietly instead of ending the process, so that the exit code
// always comes through. settingsPath may be null.
void PrepareProcess(const char* settingsPath);

// When the caller asks the process to end, cancel runs on a thread of its
// own, then the process ends by that same signal, at most a second later if
// cancel hangs. On POSIX that is any signal of ForEachStopSignal
// (sys/signals.h), sent to the process or to any of its threads, but one
// the process was started with ignored, which stays ignored; on Windows a
// console Ctrl event. cancel is called from another thread than the run's.
void OnTermination(void (*cancel)());

// Whether a stop has come: from then on the run prints nothing more. Safe
// from any thread.
bool Stopping();

// The end of a run whose exit code is code: returns it, unless a stop has
// come first. Then the process ends by that stop and this never returns, so
// that a statement the cancel made fail cannot end the run with its stage's
// code.
int FinishRun(int code);

}  // namespace sys
