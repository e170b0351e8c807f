#pragma once

// What both platforms' resolution of a data source share: the errors it
// raises and what a connected driver says of itself. For the layer's own
// .cc files.
#include <string>
#include <string_view>

#include "odbc/data_source.h"

namespace odbc {

[[noreturn]] void Refuse(const char* state, const std::string& text, std::string_view secret);

[[noreturn]] void NotFound(const std::string& dsn, std::string_view secret);

[[noreturn]] void OtherDriver(const std::string& dsn, const std::string& answered, const ResolvedDriver& driver,
                              std::string_view secret);

// The driver's own name for itself, for a message; "" where it gives none.
std::string DriverName(const DbcHandle& dbc);

// The handle the driver manager loaded the driver's library by, or nullptr.
void* DriverLibraryHandle(const DbcHandle& dbc);

}  // namespace odbc
