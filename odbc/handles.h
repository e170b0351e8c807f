#pragma once

#include <string_view>

#include "odbc/diagnostics.h"

// Move-only owners of ODBC handles. The ODBC headers stay in the .cc files;
// a handle travels as void*, which is what SQLHANDLE is.
namespace odbc {

template <HandleKind K>
class Handle {
public:
    Handle() noexcept = default;
    // Allocates a handle of this kind under parent (nullptr for the
    // environment). Throws EDBEngineError, with secret masked, when the
    // driver manager refuses.
    Handle(void* parent, std::string_view secret);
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

}  // namespace odbc
