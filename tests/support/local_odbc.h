// A private ODBC configuration for the tests that need no server: SQLite
// databases and data sources in a temp dir, written once per test program.
#pragma once

#include <map>
#include <string>

#include "tests/support/databases.h"

namespace local_odbc {

// The SQLite ODBC driver's library, or empty when it is not installed.
const std::string& SqliteDriver();

// Creates, once, the databases and the odbcinst.ini and odbc.ini that name
// them: QV_SQLITE (3 rows), QV_SQLITE_EMPTY, QV_SQLITE_NOTABLE,
// QV_SQLITE_NOFILE (no database file), and a [Default] source on purpose,
// which the tool must never fall back to. Returns the variables that point
// the driver manager at them. Throws when the databases cannot be made.
const std::map<std::string, std::string>& Environment();

// Where the configuration lives.
const std::string& Dir();

// Points this process's own ODBC calls at the configuration.
void UseInThisProcess();

}  // namespace local_odbc

// The SQLite driver, for a fixture's SetUp.
#define REQUIRE_SQLITE_DRIVER() \
    REQUIRE_BACKEND(!local_odbc::SqliteDriver().empty(), "the SQLite ODBC driver (libsqliteodbc) is not installed")
