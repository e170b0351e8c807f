#pragma once

// The process around a run: safe to hold a secret, and bounded by its caller.
namespace sys {

// First thing in a run, before the settings file is read: no core dump (it
// would hold the password), standard streams that are closed opened on the
// null device (so that no database socket takes their place and gets the
// console text), and writes to a closed pipe that fail quietly instead of
// ending the process, so that the exit code always comes through.
void PrepareProcess();

// When the caller asks the process to end (SIGTERM, SIGINT or SIGHUP; a
// console Ctrl event on Windows), cancel runs on a thread of its own, then the
// process ends by that same signal, at most a second later if cancel hangs.
// cancel is called from another thread than the run's.
void OnTermination(void (*cancel)());

}  // namespace sys
