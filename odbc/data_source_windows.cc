#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "odbc/data_source.h"
#include "odbc/driver_info.h"
#include "odbc/odbc_api.h"
#include "sys/ascii.h"

namespace odbc {

namespace {

// The second text of the entry that SQLDataSources or SQLDrivers lists
// under name (a source's driver, a driver's attributes), or nullopt.
using ListCall = SQLRETURN(SQL_API*)(SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*, SQLSMALLINT,
                                     SQLSMALLINT*);

std::optional<std::string> Listed(ListCall list, const char* call, const EnvHandle& env, const std::string& name,
                                  std::string_view secret, SQLUSMALLINT first = SQL_FETCH_FIRST) {
    for (SQLUSMALLINT direction = first;; direction = SQL_FETCH_NEXT) {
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
        if (ascii::SameName(reinterpret_cast<const char*>(first), name)) {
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
            if (entry.size() > key.size() && ascii::SameName(entry.substr(0, key.size()), key))
                return entry.substr(key.size());
    return std::string();
}

// "PSQLODBC35W.DLL" and "psqlodbc35w.dll" both name psqlodbc35w.
std::string Stem(std::string name) {
    name = name.substr(name.find_last_of("/\\") + 1);
    for (char& c : name)
        c = ascii::Lower(c);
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

// A file by its volume and index, whatever path leads to it.
std::optional<std::string> FileIdentity(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

// The file of the module the driver manager loaded; empty where the handle
// it gives is no module of this process (under wine it is the host's).
std::string LoadedDriver(const DbcHandle& dbc) {
    void* library = DriverLibraryHandle(dbc);
    char path[MAX_PATH + 1] = {0};
    DWORD length = library != nullptr ? GetModuleFileNameA(static_cast<HMODULE>(library), path, MAX_PATH) : 0;
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

}  // namespace

// Windows lists its sources through SQLDataSources and its drivers through
// SQLDrivers; under wine these are also the only calls that see the host's
// unixODBC configuration, whose driver manager stands in with [Default] for a
// driver it cannot find. A library that does not load, the driver manager
// reports itself.
ResolvedDriver ResolveDataSource(const std::string& dsn, std::string_view secret) {
    EnvHandle env(nullptr, secret);
    Check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          HandleKind::Env, env.get(), "SQLSetEnvAttr", secret);
    // The driver manager looks a source up among the user's sources, then
    // among the system's, each on its own: a user's source that names no
    // driver leaves the system's of that name to be used.
    std::optional<std::string> description =
        Listed(SQLDataSources, "SQLDataSources", env, dsn, secret, SQL_FETCH_FIRST_USER);
    if (!description || description->empty())
        description = Listed(SQLDataSources, "SQLDataSources", env, dsn, secret, SQL_FETCH_FIRST_SYSTEM);
    if (!description || description->empty())
        NotFound(dsn, secret);
    ResolvedDriver driver;
    driver.entry = *description;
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
    driver.file = *library;
    return driver;
}

// The module the driver manager loaded is compared with the registered
// library as a file. Where either cannot be told (under wine the driver is
// the host's), the names that the driver and the registration give are
// compared instead.
void ConfirmDriver(const DbcHandle& dbc, const std::string& dsn, const ResolvedDriver& driver,
                   std::string_view secret) {
    if (driver.library.empty())
        return;
    const std::string loaded = LoadedDriver(dbc);
    const std::optional<std::string> loadedId = loaded.empty() ? std::nullopt : FileIdentity(loaded);
    const std::optional<std::string> wantedId = FileIdentity(driver.file);
    if (loadedId && wantedId) {
        if (*loadedId != *wantedId)
            OtherDriver(dsn, loaded, driver, secret);
        return;
    }
    const std::string answered = loaded.empty() ? DriverName(dbc) : loaded;
    // A driver that does not say cannot be told apart.
    if (answered.empty() || SameLibrary(Stem(answered), Stem(driver.library)))
        return;
    OtherDriver(dsn, answered, driver, secret);
}

}  // namespace odbc
