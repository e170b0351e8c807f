// A private ODBC configuration for the tests that need no server: SQLite
// databases and data sources in a temp dir, written once per test program.
#pragma once

#include <map>
#include <string>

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

// For a fixture's SetUp: without the SQLite driver the test is skipped, or
// fails where scripts/test demands every backend.
#define REQUIRE_SQLITE_DRIVER()                                                        \
    do {                                                                               \
        if (local_odbc::SqliteDriver().empty()) {                                      \
            const char* required = std::getenv("NORVALIX_REQUIRE_DB");                 \
            if (required != nullptr && std::string(required) == "1")                   \
                FAIL() << "the SQLite ODBC driver (libsqliteodbc) is not installed";   \
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed"; \
        }                                                                              \
    } while (false)
