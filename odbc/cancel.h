#pragma once

// A statement call that may wait on the server (execute, fetch) can
// be cancelled from another thread, so that a caller who ends the process
// leaves no server session behind waiting for it. Only a statement on an open
// connection is cancelled: that is where ODBC lets another thread cancel a
// call. A connection being opened is not, since the driver manager may not
// have loaded the driver yet.
namespace odbc {

// Marks stmt as the statement whose call is running, for the guard's
// lifetime. Once CancelCalls has been called it throws EDatabaseError
// instead, and the call is not made.
class CancellableCall {
public:
    explicit CancellableCall(void* stmt);
    ~CancellableCall();
    CancellableCall(const CancellableCall&) = delete;
    CancellableCall& operator=(const CancellableCall&) = delete;
};

// Cancels the call that is running, if any, with the driver's SQLCancel, and
// refuses every later one. A driver may take the cancel only once the call
// has reached the server, so while the call goes on it is cancelled again;
// this returns once no call is running or the driver refuses the cancel.
// The handle stays valid while it is cancelled. For another thread.
void CancelCalls() noexcept;

}  // namespace odbc
