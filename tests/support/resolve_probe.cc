// For tests/configuration_test.cc: how the tool resolves a data source's
// driver, and what unixODBC's own configuration library reads from the same
// files, each on a line: "entry|library", or the tool's SQLSTATE.
// Usage: resolve_probe DSN
// A process of its own for each configuration, since libodbcinst keeps the
// folders it was first told of.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "odbc/data_source.h"
#include "tests/support/sql_state.h"

namespace {

using GetString = int (*)(const char*, const char*, const char*, char*, int, const char*);
using SetMode = int (*)(unsigned short);

// The values of odbcinst.h's ODBC_BOTH_DSN, ODBC_USER_DSN, ODBC_SYSTEM_DSN.
constexpr unsigned short kBoth = 0;
constexpr unsigned short kUser = 1;
constexpr unsigned short kSystem = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DSN\n", argv[0]);
        return 2;
    }
    const std::string dsn = argv[1];
    std::string ours;
    try {
        const odbc::ResolvedDriver driver = odbc::ResolveDataSource(dsn, "");
        ours = driver.entry + "|" + driver.library;
    } catch (const EDBEngineError& e) {
        ours = SqlState(e);
    }

    void* library = dlopen("libodbcinst.so.2", RTLD_NOW);
    auto get = library != nullptr ? reinterpret_cast<GetString>(dlsym(library, "SQLGetPrivateProfileString")) : nullptr;
    auto mode = library != nullptr ? reinterpret_cast<SetMode>(dlsym(library, "SQLSetConfigMode")) : nullptr;
    if (get == nullptr || mode == nullptr) {
        std::fprintf(stderr, "libodbcinst.so.2 cannot be used\n");
        return 2;
    }
    // The driver manager's order: the user's sources, then the system's,
    // each a lookup of its own; ODBCSEARCH overrides both modes.
    char entry[1001] = "";
    mode(kUser);
    get(dsn.c_str(), "Driver", "", entry, sizeof entry, "ODBC.INI");
    if (entry[0] == '\0') {
        mode(kSystem);
        get(dsn.c_str(), "Driver", "", entry, sizeof entry, "ODBC.INI");
    }
    mode(kBoth);
    char path[1001] = "";
    if (entry[0] == '/') {
        std::snprintf(path, sizeof path, "%s", entry);
    } else if (entry[0] != '\0') {
        if (sizeof(void*) == 8)
            get(entry, "Driver64", "", path, sizeof path, "ODBCINST.INI");
        if (path[0] == '\0')
            get(entry, "Driver", "", path, sizeof path, "ODBCINST.INI");
    }
    std::printf("%s\n%s|%s\n", ours.c_str(), entry, path);
    return 0;
}
