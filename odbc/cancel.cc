#include "odbc/cancel.h"

#include "odbc/diagnostics.h"
#include "odbc/odbc_api.h"

#ifndef _WIN32
#include <time.h>

#include <mutex>
#endif

namespace odbc {

namespace {

// mingw's win32 thread model has no std::mutex.
#ifdef _WIN32
class Lock {
public:
    Lock() { EnterCriticalSection(Section()); }
    ~Lock() { LeaveCriticalSection(Section()); }

private:
    static CRITICAL_SECTION* Section() {
        static CRITICAL_SECTION* section = [] {
            static CRITICAL_SECTION s;
            InitializeCriticalSection(&s);
            return &s;
        }();
        return section;
    }
};

void Nap(unsigned milliseconds) {
    Sleep(milliseconds);
}
#else
std::mutex running;
class Lock {
public:
    Lock() : lock_(running) {}

private:
    std::lock_guard<std::mutex> lock_;
};

void Nap(unsigned milliseconds) {
    timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
    nanosleep(&pause, nullptr);
}
#endif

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
            Nap(kLookMs);
            if (CallEnded())
                return;
        }
    }
}

}  // namespace odbc
