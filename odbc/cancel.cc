#include "odbc/cancel.h"

#include "odbc/odbc_api.h"

#ifndef _WIN32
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
#else
std::mutex running;
class Lock {
public:
    Lock() : lock_(running) {}

private:
    std::lock_guard<std::mutex> lock_;
};
#endif

HandleKind runningKind = HandleKind::Stmt;
void* runningHandle = nullptr;

}  // namespace

CancellableCall::CancellableCall(HandleKind kind, void* handle) noexcept {
    Lock lock;
    runningKind = kind;
    runningHandle = handle;
}

CancellableCall::~CancellableCall() {
    Lock lock;
    runningHandle = nullptr;
}

void CancelRunningCall() noexcept {
    Lock lock;
    if (runningHandle == nullptr)
        return;
    if (runningKind == HandleKind::Stmt)
        SQLCancel(runningHandle);
#ifndef _WIN32
    // The Windows SDK of mingw has no ODBC 3.8; there only statements cancel.
    else
        SQLCancelHandle(static_cast<SQLSMALLINT>(runningKind), runningHandle);
#endif
}

}  // namespace odbc
