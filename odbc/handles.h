#pragma once

#include <string>
#include <string_view>

#include "odbc/errors.h"

// Move-only owners of ODBC handles. The ODBC headers stay in the .cc files;
// a handle travels as void*, which is what SQLHANDLE is.
namespace odbc {

enum class HandleKind : short { Env = 1, Dbc = 2, Stmt = 3 };

template <HandleKind K>
class Handle {
public:
    Handle() noexcept = default;
    // Allocates a handle of this kind under parent (nullptr for the
    // environment). Throws EDBEngineError when the driver manager refuses.
    explicit Handle(void* parent);
    ~Handle() { reset(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.h_;
            other.h_ = nullptr;
        }
        return *this;
    }

    void* get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    // Frees the handle; errors of the free call are ignored, as nothing
    // could be done about them.
    void reset() noexcept;

private:
    void* h_ = nullptr;
};

using EnvHandle = Handle<HandleKind::Env>;
using DbcHandle = Handle<HandleKind::Dbc>;
using StmtHandle = Handle<HandleKind::Stmt>;

// The one place that turns the diagnostic records of a handle into an
// error: each record as "[SQLSTATE] text" on a line of its own. When the
// driver left no record, the message names the failed call instead, so it is
// never empty. Every occurrence of secret in the text is masked (secrets of
// fewer than four characters excepted).
EDBEngineError MakeError(HandleKind kind, void* handle, const char* call, std::string_view secret = {});

// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
bool Succeeded(short rc) noexcept;

// Throws MakeError(...) unless rc succeeded.
void Check(short rc, HandleKind kind, void* handle, const char* call, std::string_view secret = {});

}  // namespace odbc
