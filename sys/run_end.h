#pragma once

// Which comes first, the end of the run or a stop, decides how the process
// ends. Lock-free, so that a signal handler may take the stop. For sys's
// own process_*.cc.
#include <atomic>

namespace sys::run_end {

enum State { kRunning, kFinished, kStopping };

inline std::atomic<int> state{kRunning};

static_assert(std::atomic<int>::is_always_lock_free);

inline bool Stop() {
    int running = kRunning;
    return state.compare_exchange_strong(running, kStopping);
}

inline bool Finish() {
    int running = kRunning;
    return state.compare_exchange_strong(running, kFinished);
}

inline bool Stopping() {
    return state.load() == kStopping;
}

}  // namespace sys::run_end
