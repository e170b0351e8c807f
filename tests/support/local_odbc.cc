#include "tests/support/local_odbc.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tests/support/odbc_config.h"

namespace fs = std::filesystem;

namespace local_odbc {

namespace {

// Runs statements on a fresh database through the driver itself, so that no
// sqlite3 program is needed. The setup source may create its file.
void CreateDatabase(const std::string& dir, const std::string& name, const std::vector<std::string>& statements) {
    // Kept loaded to the end, so that a leak report of the driver's can name
    // it (the SQLite driver never frees the settings it reads at connect).
    static void* const loaded = dlopen(SqliteDriver().c_str(), RTLD_NOW);
    (void)loaded;
    const std::string dsn = "SETUP_" + name;
    std::ofstream(dir + "/setup.ini", std::ios::app)
        << odbc_config::Section(dsn, {{"Driver", "NV SQLite3"}, {"Database", dir + "/" + name + ".db"}});
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) &&
              SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
              SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)) &&
              SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0));
    ok = ok && SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    for (const std::string& sql : statements)
        ok = ok && SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS));
    if (stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc != SQL_NULL_HDBC) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (!ok)
        throw std::runtime_error("cannot create the SQLite test database " + name);
}

struct Config {
    std::string dir;
    std::map<std::string, std::string> env;

    Config() {
        char pattern[] = "/tmp/norvalix-odbc-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a temp dir for the ODBC configuration");
        dir = pattern;
        env = {{"ODBCSYSINI", dir}, {"ODBCINI", dir + "/odbc.ini"}};
        const std::string& driver = SqliteDriver();
        const std::string library = driver.empty() ? "/nonexistent/libsqlite3odbc.so" : driver;
        const std::string missing = "/nonexistent/libnvmissing.so";
        odbc_config::Write(
            dir + "/odbcinst.ini",
            odbc_config::Drivers(
                odbc_config::Driver("NV SQLite3", library) +
                // Driver64 comes first where both are given.
                odbc_config::Section("NV SQLite3 64",
                                     {{"Driver64", library}, {"Driver", missing}, {"DontDLClose", "1"}}) +
                // Without a path: found in the driver manager's own folder.
                odbc_config::Driver("NV SQLite3 by name", library.substr(library.rfind('/') + 1)) +
                odbc_config::Section("NV Missing", {{"Driver", missing}}) +
                odbc_config::Section("NV Missing by name", {{"Driver", "libnvmissing.so"}})));
        if (!driver.empty()) {
            // This process makes the databases through its own calls, from
            // sources of their own that may create the files.
            std::map<std::string, std::optional<std::string>> saved;
            for (const char* name : {"ODBCSYSINI", "ODBCINI"}) {
                const char* value = std::getenv(name);
                saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            }
            setenv("ODBCSYSINI", dir.c_str(), 1);
            setenv("ODBCINI", (dir + "/setup.ini").c_str(), 1);
            CreateDatabase(dir, "qv",
                           {"create table qvs112mnd (id integer)", "insert into qvs112mnd values (1), (2), (3)"});
            CreateDatabase(dir, "empty", {"create table qvs112mnd (id integer)"});
            CreateDatabase(dir, "notable", {"create table other (x integer)", "insert into other values (1)"});
            // The process keeps the configuration it was started with.
            for (const auto& [name, value] : saved) {
                if (value)
                    setenv(name.c_str(), value->c_str(), 1);
                else
                    unsetenv(name.c_str());
            }
        }
        // The real sources, and a [Default] deliberately present: the tool
        // must never fall back to it.
        std::string ini = odbc_config::SqliteSource("Default", dir + "/qv.db");
        struct {
            const char* name;
            std::string driver;
            const char* database;
        } sources[] = {
            {"QV_SQLITE", "NV SQLite3", "qv"},
            {"QV_SQLITE_EMPTY", "NV SQLite3", "empty"},
            {"QV_SQLITE_NOTABLE", "NV SQLite3", "notable"},
            {"QV_SQLITE_NOFILE", "NV SQLite3", "missing"},
            // Drivers given in every way the driver manager resolves them,
            // and in ways it cannot, where it would fall back to [Default].
            {"QV_SQLITE_PATH", library, "qv"},
            {"QV_SQLITE_64", "NV SQLite3 64", "qv"},
            {"QV_SQLITE_BY_NAME", "NV SQLite3 by name", "qv"},
            {"QV_TYPO", "SQLite3 (not installed)", "qv"},
            {"QV_NO_LIBRARY", "NV Missing", "qv"},
            {"QV_NO_LIBRARY_BY_NAME", "NV Missing by name", "qv"},
            {"QV_BARE_LIBRARY", "libnvmissing.so", "qv"},
            {"QV_NO_PATH", "/nonexistent/libnvmissing.so", "qv"},
        };
        for (const auto& source : sources)
            ini += odbc_config::SqliteSource(source.name, dir + "/" + source.database + ".db",
                                             {{"Driver", source.driver}});
        odbc_config::Write(dir + "/odbc.ini", ini);
    }

    ~Config() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Config& TheConfig() {
    static Config config;
    return config;
}

}  // namespace

const std::string& SqliteDriver() {
    static const std::string driver = [] {
        if (const char* given = std::getenv("NORVALIX_SQLITE_DRIVER"))
            return std::string(given);
        for (const char* path :
             {"/usr/lib/" NORVALIX_LIBRARY_ARCHITECTURE "/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so",
              "/usr/lib64/libsqlite3odbc.so", "/usr/local/lib/libsqlite3odbc.so"})
            if (access(path, R_OK) == 0)
                return std::string(path);
        return std::string();
    }();
    return driver;
}

const std::map<std::string, std::string>& Environment() {
    return TheConfig().env;
}

const std::string& Dir() {
    return TheConfig().dir;
}

void UseInThisProcess() {
    for (const auto& [name, value] : Environment())
        setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace local_odbc
