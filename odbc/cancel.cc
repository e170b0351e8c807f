#include "odbc/cancel.h"

#include <atomic>

#include "odbc/diagnostics.h"
#include "odbc/odbc_api.h"
#include "sys/platform.h"

namespace odbc {

namespace {

// Held for a moment by the call's guard, and by the cancel while it asks
// the driver; a waiter naps, since mingw's win32 thread model has no
// std::mutex.
std::atomic_flag running = ATOMIC_FLAG_INIT;

class Lock {
public:
    Lock() {
        while (running.test_and_set(std::memory_order_acquire))
            sys::Pause(1);
    }
    ~Lock() { running.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

void* runningStmt = nullptr;
bool refused = false;

bool CallEnded() {
    Lock lock;
    return runningStmt == nullptr;
}

}  // namespace

CancellableCall::CancellableCall(void* stmt) {
    Lock lock;
    if (refused)
        throw EDatabaseError("The call was not made: calls are cancelled");
    runningStmt = stmt;
}

CancellableCall::~CancellableCall() {
    Lock lock;
    runningStmt = nullptr;
}

void CancelCalls() noexcept {
    // psqlODBC, for one, takes a cancel only once the statement has been
    // sent; the call is looked at every few milliseconds and cancelled again
    // every tenth of a second while it goes on.
    constexpr unsigned kLookMs = 5;
    constexpr unsigned kAgainMs = 100;
    {
        Lock lock;
        refused = true;
    }
    for (;;) {
        {
            Lock lock;
            if (runningStmt == nullptr || !Succeeded(SQLCancel(runningStmt)))
                return;
        }
        for (unsigned waited = 0; waited < kAgainMs; waited += kLookMs) {
            sys::Pause(kLookMs);
            if (CallEnded())
                return;
        }
    }
}

}  // namespace odbc
