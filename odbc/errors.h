#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A failure of the database layer. Message() is the text a user is shown.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// One diagnostic record as the driver or driver manager reported it.
struct DiagRecord {
    std::string sqlState;
    long nativeError = 0;
    std::string text;
};

// A failure reported by ODBC; keeps every diagnostic record, SQLSTATE included.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(const std::string& message, std::vector<DiagRecord> records)
        : EDatabaseError(message), records_(std::move(records)) {}
    const std::vector<DiagRecord>& Errors() const { return records_; }
    // The SQLSTATE of the first record, empty when the driver gave none.
    std::string SqlState() const { return records_.empty() ? std::string() : records_.front().sqlState; }

private:
    std::vector<DiagRecord> records_;
};
