/*
 * Turns a failed ODBC return code into an EDBEngineError whose message lists the handle's
 * diagnostic records. MakeError reads the records from the handle, ErrorFromRecords masks the
 * secret in each text and joins them line by line, and Check calls both only when the return code
 * is not a success.
 */
#include "odbc/diagnostics.h"

#include <algorithm>

#include "odbc/odbc_api.h"

namespace odbc {

// The enum values must equal the ODBC handle types, since they are cast straight into
// SQLGetDiagRec.
static_assert(static_cast<short>(HandleKind::Env) == SQL_HANDLE_ENV);
static_assert(static_cast<short>(HandleKind::Dbc) == SQL_HANDLE_DBC);
static_assert(static_cast<short>(HandleKind::Stmt) == SQL_HANDLE_STMT);

namespace {

// A driver that keeps answering must not keep us here.
constexpr SQLSMALLINT kMostRecords = 64;

}  // namespace

EDBEngineError ErrorFromRecords(std::vector<DiagRecord> records, const char* call, std::string_view secret) {
    std::string message;
    for (DiagRecord& record : records) {
        record.text = Mask(record.text, secret);
        if (!message.empty())
            message += '\n';
        message += "[" + record.sqlState + "] " + record.text;
    }
    if (message.empty())
        message = std::string(call) + " failed without a diagnostic record";
    return EDBEngineError(message);
}

EDBEngineError MakeError(HandleKind kind, void* handle, const char* call, std::string_view secret) {
    std::vector<DiagRecord> records;
    // Reading stops at a null handle, at the first call that does not succeed (past the last
    // record), or after 64 records.
    for (SQLSMALLINT i = 1; handle != nullptr && i <= kMostRecords; ++i) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Ask for the length first, so that a long driver text arrives whole.
        SQLRETURN rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(kind), handle, i, state, &native, nullptr, 0, &length);
        if (!Succeeded(rc))
            break;
        // Clamping to 32766 keeps the buffer size, with room for the terminator, within
        // SQLSMALLINT; a length of 40 gives a 41-byte buffer.
        std::string text(static_cast<size_t>(std::clamp<SQLSMALLINT>(length, 0, 32766)) + 1, '\0');
        rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(kind), handle, i, state, &native,
                           reinterpret_cast<SQLCHAR*>(&text[0]), static_cast<SQLSMALLINT>(text.size()), &length);
        if (!Succeeded(rc))
            break;
        // The reported length can exceed what fitted, so the text is cut to at most the buffer
        // less its terminator.
        text.resize(std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1));
        records.push_back(DiagRecord{reinterpret_cast<const char*>(state), std::move(text)});
    }
    return ErrorFromRecords(std::move(records), call, secret);
}

bool Succeeded(short rc) noexcept {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

void Check(short rc, HandleKind kind, void* handle, const char* call, std::string_view secret) {
    if (!Succeeded(rc))
        throw MakeError(kind, handle, call, secret);
}

}  // namespace odbc
