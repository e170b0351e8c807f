#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "odbc/handles.h"

// A driver manager stands in for what it cannot find: unixODBC connects an
// unknown data source, or one whose driver it cannot load, through the
// [Default] source instead, which would make a probe of a broken
// configuration succeed against some other database. So the source and its
// driver are resolved as the driver manager will resolve them, before it is
// asked to connect.
namespace odbc {

struct ResolvedDriver {
    std::string entry;    // the source's Driver entry, as configured
    std::string library;  // the library it names; empty where that cannot be told
    std::string file;     // where that library was found; empty where that cannot be told
    // Where the driver manager reads configuration files (not on Windows),
    // they are served as they were checked while this is kept.
    std::shared_ptr<void> served;
};

// Called before anything else of the driver manager: unixODBC reads its
// configuration files as soon as an environment is allocated, and goes on
// reading them while it connects; keep what this returns until the
// connection is closed. Throws
// EDBEngineError: HY000 when one of the files it would read is no regular
// file or too large to be a configuration, IM002 when no such source is
// configured, IM003 when its driver cannot be resolved to a library that
// exists.
ResolvedDriver ResolveDataSource(const std::string& dsn, std::string_view secret);

// After the connect: throws EDBEngineError (IM003) when the library the
// driver manager loaded for dbc is another file than the one resolved,
// whatever the two are called.
void ConfirmDriver(const DbcHandle& dbc, const std::string& dsn, const ResolvedDriver& driver, std::string_view secret);

}  // namespace odbc
