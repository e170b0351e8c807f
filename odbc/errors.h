#pragma once

#include <stdexcept>
#include <string>

// A failure of the database layer. Message() is the text a user is shown.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failure reported by ODBC: its message has a line "[SQLSTATE] text" for
// each of the diagnostic records, SQLSTATE and all.
class EDBEngineError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// One diagnostic record as the driver or driver manager reported it.
struct DiagRecord {
    std::string sqlState;
    std::string text;
};
