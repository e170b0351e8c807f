#include "odbc/handles.h"

#include <algorithm>

#include "odbc/odbc_api.h"

namespace odbc {

static_assert(static_cast<short>(HandleKind::Env) == SQL_HANDLE_ENV);
static_assert(static_cast<short>(HandleKind::Dbc) == SQL_HANDLE_DBC);
static_assert(static_cast<short>(HandleKind::Stmt) == SQL_HANDLE_STMT);

namespace {

// A driver may echo what it was given. Passwords of fewer than four
// characters are left alone: they would match ordinary letters all through
// the driver's text and make it unreadable, and show nothing worth hiding.
constexpr size_t kShortestMaskedSecret = 4;

std::string Mask(std::string text, std::string_view secret) {
    if (secret.size() < kShortestMaskedSecret)
        return text;
    static const std::string kMask = "********";
    for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + kMask.size()))
        text.replace(pos, secret.size(), kMask);
    return text;
}

}  // namespace

template <HandleKind K>
Handle<K>::Handle(void* parent) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(static_cast<SQLSMALLINT>(K), parent, &h);
    if (!Succeeded(rc)) {
        // A failed allocation leaves its diagnostics on the parent.
        if (K == HandleKind::Env || parent == nullptr)
            throw EDBEngineError("SQLAllocHandle failed: the ODBC driver manager could not be initialised", {});
        HandleKind parentKind = K == HandleKind::Stmt ? HandleKind::Dbc : HandleKind::Env;
        throw MakeError(parentKind, parent, "SQLAllocHandle");
    }
    h_ = h;
}

template <HandleKind K>
void Handle<K>::reset() noexcept {
    if (h_ != nullptr) {
        SQLFreeHandle(static_cast<SQLSMALLINT>(K), h_);
        h_ = nullptr;
    }
}

template class Handle<HandleKind::Env>;
template class Handle<HandleKind::Dbc>;
template class Handle<HandleKind::Stmt>;

bool Succeeded(short rc) noexcept {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

EDBEngineError MakeError(HandleKind kind, void* handle, const char* call, std::string_view secret) {
    std::vector<DiagRecord> records;
    std::string message;
    if (handle != nullptr) {
        // A driver that keeps answering must not keep us here.
        for (SQLSMALLINT i = 1; i <= 64; ++i) {
            SQLCHAR state[6] = {0};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            // Ask for the length first, so a long driver text arrives whole.
            SQLRETURN rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(kind), handle, i, state, &native, nullptr, 0, &length);
            if (!Succeeded(rc))
                break;
            std::string text(static_cast<size_t>(std::min<SQLSMALLINT>(length, 32766)) + 1, '\0');
            rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(kind), handle, i, state, &native,
                               reinterpret_cast<SQLCHAR*>(&text[0]), static_cast<SQLSMALLINT>(text.size()), &length);
            if (!Succeeded(rc))
                break;
            text.resize(std::min(static_cast<size_t>(length), text.size() - 1));
            DiagRecord record{reinterpret_cast<const char*>(state), static_cast<long>(native), Mask(text, secret)};
            if (!message.empty())
                message += '\n';
            message += "[" + record.sqlState + "] " + record.text;
            records.push_back(std::move(record));
        }
    }
    if (message.empty())
        message = std::string(call) + " failed without a diagnostic record";
    return EDBEngineError(message, std::move(records));
}

void Check(short rc, HandleKind kind, void* handle, const char* call, std::string_view secret) {
    if (!Succeeded(rc))
        throw MakeError(kind, handle, call, secret);
}

}  // namespace odbc
