#pragma once

// The driver's library as a file: where unixODBC finds one given by name,
// and which file it loaded. For the layer's own .cc files.
#include <string>

#include "odbc/handles.h"

namespace odbc {

bool IsFile(const std::string& path);

// Where unixODBC finds a driver library given without a path: its own
// module folder beside libodbc, then the loader's search path. Empty where
// it finds none.
std::string FoundLibrary(const std::string& name);

// Whether the library the driver manager loaded for dbc is the file path
// names, by device and inode: a hard link or a copy under another name is
// that file, the same bytes in another file are not. Sets loaded to the
// file it loaded, where that can be told.
bool LoadedIs(const DbcHandle& dbc, const std::string& path, std::string& loaded);

// Whether path names a file at all, so that a library that is gone says
// nothing against the driver.
bool Identifiable(const std::string& path);

}  // namespace odbc
