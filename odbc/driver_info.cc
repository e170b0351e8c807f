/*
 * Builds the errors raised while resolving a data source, each a single diagnostic record under
 * SQLConnect that carries secret, and asks a connected driver for its own name and its library
 * handle.
 */
#include "odbc/driver_info.h"

#include "odbc/odbc_api.h"

namespace odbc {

void Refuse(const char* state, const std::string& text, std::string_view secret) {
    throw ErrorFromRecords({DiagRecord{state, text}}, "SQLConnect", secret);
}

void NotFound(const std::string& dsn, std::string_view secret) {
    Refuse("IM002", "Data source name not found: '" + dsn + "'", secret);
}

void OtherDriver(const std::string& dsn, const std::string& answered, const ResolvedDriver& driver,
                 std::string_view secret) {
    Refuse("IM003",
           "The driver that answered for data source '" + dsn + "' is '" + answered +
               "', not the library its Driver '" + driver.entry + "' names: '" + driver.library + "'",
           secret);
}

std::string DriverName(const DbcHandle& dbc) {
    char name[512] = {0};
    SQLSMALLINT length = 0;
    // Any failure gives "", which looks the same as a driver that names itself with an empty
    // string.
    SQLRETURN rc = SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, static_cast<SQLSMALLINT>(sizeof name), &length);
    return Succeeded(rc) ? std::string(name) : std::string();
}

void* DriverLibraryHandle(const DbcHandle& dbc) {
    void* library = nullptr;
    SQLSMALLINT length = 0;
    // SQL_DRIVER_HLIB writes the handle itself into library, so the buffer is the pointer's own
    // storage and size.
    SQLRETURN rc = SQLGetInfo(dbc.get(), SQL_DRIVER_HLIB, &library, static_cast<SQLSMALLINT>(sizeof library), &length);
    return Succeeded(rc) ? library : nullptr;
}

}  // namespace odbc
