/*
 * Allocates and frees the three kinds of ODBC handle, each instantiated explicitly so the template
 * bodies stay here beside the ODBC headers.
 */
#include "odbc/handles.h"

#include "odbc/odbc_api.h"

namespace odbc {

template <HandleKind K>
Handle<K>::Handle(void* parent, std::string_view secret) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(static_cast<SQLSMALLINT>(K), parent, &h);
    if (!Succeeded(rc)) {
        // A failed allocation leaves its diagnostics on the parent.
        if (K == HandleKind::Env || parent == nullptr)
            throw EDBEngineError("SQLAllocHandle failed: the ODBC driver manager could not be initialised");
        // Only a statement hangs under a connection, and a connection hangs under the environment,
        // so that is where the diagnostics are read.
        HandleKind parentKind = K == HandleKind::Stmt ? HandleKind::Dbc : HandleKind::Env;
        throw MakeError(parentKind, parent, "SQLAllocHandle", secret);
    }
    h_ = h;
}

template <HandleKind K>
void Handle<K>::reset() noexcept {
    if (h_ != nullptr) {
        SQLFreeHandle(static_cast<SQLSMALLINT>(K), h_);
        // Nulled so that a second reset, or the destructor after one, frees nothing twice.
        h_ = nullptr;
    }
}

template class Handle<HandleKind::Env>;
template class Handle<HandleKind::Dbc>;
template class Handle<HandleKind::Stmt>;

}  // namespace odbc
