#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "odbc/errors.h"
#include "odbc/mask.h"

// The one place where ODBC diagnostics become errors. Every call that can
// fail once a password is known takes that password, so that the text of an
// error never carries it; there is no default, so a call site that forgets
// it does not compile.
namespace odbc {

enum class HandleKind : short { Env = 1, Dbc = 2, Stmt = 3 };

// The error for records already read: each record as "[SQLSTATE] text" on a
// line of its own, with the secret masked. Without a record the message names
// the failed call, so it is never empty.
EDBEngineError ErrorFromRecords(std::vector<DiagRecord> records, const char* call, std::string_view secret);

// Reads every diagnostic record of handle and makes the error from them.
EDBEngineError MakeError(HandleKind kind, void* handle, const char* call, std::string_view secret);

// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
bool Succeeded(short rc) noexcept;

// Throws MakeError(...) unless rc succeeded.
void Check(short rc, HandleKind kind, void* handle, const char* call, std::string_view secret);

}  // namespace odbc
