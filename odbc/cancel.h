#pragma once

#include "odbc/diagnostics.h"

// A call into the driver that may wait on the server (connect, prepare,
// execute, fetch) can be cancelled from another thread, so that a caller who
// ends the process leaves no server session behind waiting for it.
namespace odbc {

// Marks handle as the one whose call is running, for the guard's lifetime.
class CancellableCall {
public:
    CancellableCall(HandleKind kind, void* handle) noexcept;
    ~CancellableCall();
    CancellableCall(const CancellableCall&) = delete;
    CancellableCall& operator=(const CancellableCall&) = delete;
};

// Cancels the call that is running, if any, with the driver's own cancel:
// SQLCancel on a statement, SQLCancelHandle on a connection being opened.
// The handle stays valid until the cancel has returned. For another thread.
void CancelRunningCall() noexcept;

}  // namespace odbc
