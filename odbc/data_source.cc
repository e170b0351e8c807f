#include "odbc/data_source.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "odbc/odbc_api.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace odbc {

namespace {

[[noreturn]] void Refuse(const char* state, const std::string& text, std::string_view secret) {
    throw ErrorFromRecords({DiagRecord{state, 0, text}}, "SQLConnect", secret);
}

[[noreturn]] void NotFound(const std::string& dsn, std::string_view secret) {
    Refuse("IM002", "Data source name not found: '" + dsn + "'", secret);
}

#ifdef _WIN32

bool SameDataSourceName(const std::string& a, const std::string& b) {
    // Data source names are looked up without regard to letter case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

#else

// Where unixODBC keeps its configuration, asked of its own library, which is
// opened on its own (RTLD_LOCAL) rather than linked: a linked library joins
// the global scope that every later symbol lookup, the driver's included,
// has to search.
struct ConfigFiles {
    std::string userSources;    // $ODBCINI, or .odbc.ini in the user's home folder
    std::string systemSources;  // odbc.ini in $ODBCSYSINI, or the system's folder
    std::string drivers;        // odbcinst.ini (or $ODBCINSTINI) there
};

ConfigFiles Locate() {
    using PathOf = char* (*)(char*);
    void* library = dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        library = dlopen("libodbcinst.so", RTLD_LAZY | RTLD_LOCAL);
    auto systemPath =
        library != nullptr ? reinterpret_cast<PathOf>(dlsym(library, "odbcinst_system_file_path")) : nullptr;
    auto systemName =
        library != nullptr ? reinterpret_cast<PathOf>(dlsym(library, "odbcinst_system_file_name")) : nullptr;
    if (systemPath == nullptr || systemName == nullptr)
        throw EDatabaseError("The ODBC configuration library libodbcinst could not be loaded");
    // Its buffers are ODBC_FILENAME_MAX long.
    char folder[4097] = {0};
    char name[4097] = {0};
    ConfigFiles files;
    const std::string system = systemPath(folder);
    files.systemSources = system + "/odbc.ini";
    files.drivers = system + "/" + systemName(name);
    const char* given = std::getenv("ODBCINI");
    if (given != nullptr && given[0] != '\0') {
        files.userSources = given;
    } else {
        // As the driver manager finds it: .odbc.ini (odbcinst_user_file_name
        // names the user's odbcinst.ini) in the home folder of the user's
        // passwd entry, not $HOME's, which may be another user's (a daemon
        // started from root's shell). A source found only there would be
        // unknown to it, and it would connect [Default] instead.
        passwd entry;
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        std::string home = "/home";
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
        files.userSources = home + "/.odbc.ini";
    }
    return files;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return std::string();
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entries of one section of an ini file as unixODBC reads it: "[name]"
// begins a section, "key = value" lines follow, ";" and "#" begin comments,
// names are compared without regard to letter case. One pass, each file
// once.
std::map<std::string, std::string> Section(const std::string& path, const std::string& section) {
    std::map<std::string, std::string> entries;
    std::ifstream in(path);
    bool inside = false;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            size_t end = line.find(']');
            inside = !found && SameName(Trimmed(line.substr(1, end == std::string::npos ? end : end - 1)), section);
            found = found || inside;
            if (!inside && found)
                break;
            continue;
        }
        size_t equals = line.find('=');
        if (!inside || equals == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, equals));
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        entries.emplace(key, Trimmed(line.substr(equals + 1)));
    }
    return entries;
}

std::string Entry(const std::map<std::string, std::string>& section, const char* key) {
    auto it = section.find(key);
    return it != section.end() ? it->second : std::string();
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Where unixODBC looks for a driver library given without a path: its own
// module folder beside libodbc, then the loader's search path.
bool Loadable(const std::string& name) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&SQLConnect), &info) != 0 && info.dli_fname != nullptr) {
        std::string manager = info.dli_fname;
        std::string folder = manager.substr(0, manager.rfind('/') + 1) + "odbc/";
        if (IsFile(folder + name))
            return true;
    }
    // Left loaded: the driver manager is about to load the same library.
    return dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

#endif

// "libsqlite3odbc.so.2" and "sqlite3odbc.so" both name sqlite3odbc.
// Windows names are compared in lower case ("PSQLODBC35W.DLL").
std::string Stem(std::string name) {
    name = name.substr(name.find_last_of("/\\") + 1);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.compare(0, 3, "lib") == 0)
        name.erase(0, 3);
    size_t end = std::min(name.find(".so"), name.find(".dll"));
    return end == std::string::npos ? name : name.substr(0, end);
}

bool SameLibrary(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() < b.size() ? a : b;
    const std::string& longer = a.size() < b.size() ? b : a;
    // A versioned file name (libsqlite3odbc-0.9998.so) is the same driver.
    return !shorter.empty() && longer.compare(0, shorter.size(), shorter) == 0 &&
           (longer.size() == shorter.size() || longer[shorter.size()] == '-' || longer[shorter.size()] == '.');
}

}  // namespace

#ifdef _WIN32

// The second text of the entry that SQLDataSources or SQLDrivers lists
// under name (a source's driver, a driver's attributes), or nullopt.
using ListCall = SQLRETURN(SQL_API*)(SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*, SQLSMALLINT,
                                     SQLSMALLINT*);

std::optional<std::string> Listed(ListCall list, const char* call, const EnvHandle& env, const std::string& name,
                                  std::string_view secret) {
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        SQLCHAR first[1024] = {0};
        // Zeroed, so that a single text ends in two NULs as a list does.
        SQLCHAR second[8192] = {0};
        SQLSMALLINT firstLength = 0;
        SQLSMALLINT secondLength = 0;
        SQLRETURN rc = list(env.get(), direction, first, static_cast<SQLSMALLINT>(sizeof first), &firstLength, second,
                            static_cast<SQLSMALLINT>(sizeof second), &secondLength);
        if (rc == SQL_NO_DATA)
            return std::nullopt;
        Check(rc, HandleKind::Env, env.get(), call, secret);
        if (SameDataSourceName(reinterpret_cast<const char*>(first), name)) {
            // SQLDrivers gives pairs "key=value", each ended by a NUL, the
            // list by another; keep the NULs.
            size_t length = 0;
            while (length + 1 < sizeof second && (second[length] != '\0' || second[length + 1] != '\0'))
                ++length;
            return std::string(reinterpret_cast<const char*>(second), length);
        }
    }
}

// The library a registered driver names in its attributes (Driver64= or
// Driver=), "" where it names none, nullopt for no such driver.
std::optional<std::string> RegisteredDriver(const EnvHandle& env, const std::string& driver, std::string_view secret) {
    std::optional<std::string> attributes = Listed(SQLDrivers, "SQLDrivers", env, driver, secret);
    if (!attributes)
        return std::nullopt;
    std::vector<std::string> entries;
    for (size_t pair = 0; pair < attributes->size();) {
        size_t end = std::min(attributes->find('\0', pair), attributes->size());
        entries.push_back(attributes->substr(pair, end - pair));
        pair = end + 1;
    }
    for (const std::string key : {"Driver64=", "Driver="})
        for (const std::string& entry : entries)
            if (entry.size() > key.size() && SameDataSourceName(entry.substr(0, key.size()), key))
                return entry.substr(key.size());
    return std::string();
}

// Windows lists its sources through SQLDataSources and its drivers through
// SQLDrivers; under wine these are also the only calls that see the host's
// unixODBC configuration, whose driver manager stands in with [Default] for a
// driver it cannot find. A library that does not load, the driver manager
// reports itself.
ResolvedDriver ResolveDataSource(const EnvHandle& env, const std::string& dsn, std::string_view secret) {
    std::optional<std::string> description = Listed(SQLDataSources, "SQLDataSources", env, dsn, secret);
    if (!description)
        NotFound(dsn, secret);
    ResolvedDriver driver{*description, ""};
    // A driver given as the path of its library is not registered.
    if (driver.entry.find_first_of("/\\") != std::string::npos)
        return driver;
    std::optional<std::string> library = RegisteredDriver(env, driver.entry, secret);
    if (!library)
        Refuse("IM003",
               "Specified driver could not be loaded: data source '" + dsn + "' names Driver '" + driver.entry +
                   "', which is no driver registered in odbcinst.ini",
               secret);
    driver.library = *library;
    return driver;
}

#else

// As unixODBC resolves it: a Driver entry that starts with "/" is the
// library; any other names a section of odbcinst.ini, whose Driver64 or
// Driver entry gives the library, as a path or a name to look for.
ResolvedDriver ResolveDataSource(const EnvHandle&, const std::string& dsn, std::string_view secret) {
    const ConfigFiles files = Locate();
    ResolvedDriver driver;
    // A user's source of that name comes before the system's.
    auto source = Section(files.userSources, dsn);
    if (source.empty())
        source = Section(files.systemSources, dsn);
    driver.entry = Entry(source, "driver");
    if (driver.entry.empty())
        NotFound(dsn, secret);
    const std::string named =
        "Specified driver could not be loaded: data source '" + dsn + "' names Driver '" + driver.entry + "'";
    if (driver.entry[0] == '/') {
        driver.library = driver.entry;
        if (!IsFile(driver.library))
            Refuse("IM003", named + ", and no such library exists", secret);
        return driver;
    }
    const auto registered = Section(files.drivers, driver.entry);
    driver.library = Entry(registered, "driver64");
    if (driver.library.empty())
        driver.library = Entry(registered, "driver");
    if (driver.library.empty())
        Refuse("IM003", named + ", which is no driver registered in odbcinst.ini", secret);
    if (driver.library[0] == '/' ? !IsFile(driver.library) : !Loadable(driver.library))
        Refuse("IM003", named + ", whose library '" + driver.library + "' does not exist", secret);
    return driver;
}

#endif

void ConfirmDriver(const DbcHandle& dbc, const std::string& dsn, const ResolvedDriver& driver,
                   std::string_view secret) {
    char name[512] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, static_cast<SQLSMALLINT>(sizeof name), &length);
    // A driver that does not say cannot be told apart.
    if (!Succeeded(rc) || name[0] == '\0' || driver.library.empty())
        return;
    std::string loaded = Stem(name);
    if (SameLibrary(loaded, Stem(driver.library)))
        return;
#ifndef _WIN32
    char real[4096];
    if (realpath(driver.library.c_str(), real) != nullptr && SameLibrary(loaded, Stem(real)))
        return;
#endif
    Refuse("IM003",
           "The driver that answered for data source '" + dsn + "' is '" + name + "', not the library its Driver '" +
               driver.entry + "' names: '" + driver.library + "'",
           secret);
}

}  // namespace odbc
