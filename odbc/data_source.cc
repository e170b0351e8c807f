#include "odbc/data_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "odbc/odbc_api.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <streambuf>

#include "sys/settings_file.h"
#endif

namespace odbc {

namespace {

[[noreturn]] void Refuse(const char* state, const std::string& text, std::string_view secret) {
    throw ErrorFromRecords({DiagRecord{state, 0, text}}, "SQLConnect", secret);
}

[[noreturn]] void NotFound(const std::string& dsn, std::string_view secret) {
    Refuse("IM002", "Data source name not found: '" + dsn + "'", secret);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names of sources, drivers and entries are compared without regard to
// letter case, in ASCII as the C locale does.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// The driver's own name for itself, for a message.
std::string DriverName(const DbcHandle& dbc) {
    char name[512] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, static_cast<SQLSMALLINT>(sizeof name), &length);
    return Succeeded(rc) ? std::string(name) : std::string();
}

// The handle the driver manager loaded the driver's library by.
void* DriverLibraryHandle(const DbcHandle& dbc) {
    void* library = nullptr;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(dbc.get(), SQL_DRIVER_HLIB, &library, static_cast<SQLSMALLINT>(sizeof library), &length);
    return Succeeded(rc) ? library : nullptr;
}

[[noreturn]] void OtherDriver(const std::string& dsn, const std::string& answered, const ResolvedDriver& driver,
                              std::string_view secret) {
    Refuse("IM003",
           "The driver that answered for data source '" + dsn + "' is '" + answered +
               "', not the library its Driver '" + driver.entry + "' names: '" + driver.library + "'",
           secret);
}

#ifdef _WIN32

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
        if (SameName(reinterpret_cast<const char*>(first), name)) {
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
            if (entry.size() > key.size() && SameName(entry.substr(0, key.size()), key))
                return entry.substr(key.size());
    return std::string();
}

// "PSQLODBC35W.DLL" and "psqlodbc35w.dll" both name psqlodbc35w.
std::string Stem(std::string name) {
    name = name.substr(name.find_last_of("/\\") + 1);
    for (char& c : name)
        c = Lower(c);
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

#else

// unixODBC reads its files with fgets into 1000 bytes: a longer line
// arrives in pieces of 999, each taken as a line of its own.
constexpr size_t kLinePiece = 999;
// No configuration comes near this size. A file beyond it would keep the
// driver manager reading for as long as it is large, each time it looks
// something up.
constexpr long long kLargestConfigFile = 1 << 20;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = Lower(c);
    return lower;
}

// Which files a lookup reads. ODBCSEARCH, where it names one of the three
// modes, overrides the mode the driver manager sets for each lookup.
enum class Search { User, System, Both };

std::optional<Search> SearchFromEnvironment() {
    const char* mode = std::getenv("ODBCSEARCH");
    if (mode == nullptr)
        return std::nullopt;
    if (std::strcmp(mode, "ODBC_SYSTEM_DSN") == 0)
        return Search::System;
    if (std::strcmp(mode, "ODBC_USER_DSN") == 0)
        return Search::User;
    if (std::strcmp(mode, "ODBC_BOTH_DSN") == 0)
        return Search::Both;
    return std::nullopt;
}

// Where unixODBC keeps its configuration, asked of its own library, which is
// opened on its own (RTLD_LOCAL) rather than linked: a linked library joins
// the global scope that every later symbol lookup, the driver's included,
// has to search.
struct ConfigFiles {
    std::string userSources;    // $ODBCINI, or .odbc.ini in the home of the user's passwd entry
    std::string systemSources;  // odbc.ini in $ODBCSYSINI, or the system's folder
    std::string drivers;        // odbcinst.ini (or $ODBCINSTINI) there
    std::string userDrivers;    // .odbcinst.ini in $HOME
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
    auto userPath = library != nullptr ? reinterpret_cast<PathOf>(dlsym(library, "odbcinst_user_file_path")) : nullptr;
    auto userName = library != nullptr ? reinterpret_cast<PathOf>(dlsym(library, "odbcinst_user_file_name")) : nullptr;
    if (systemPath == nullptr || systemName == nullptr || userPath == nullptr || userName == nullptr)
        throw EDatabaseError("The ODBC configuration library libodbcinst could not be loaded");
    // Its buffers are ODBC_FILENAME_MAX long.
    char folder[4097] = {0};
    char name[4097] = {0};
    ConfigFiles files;
    const std::string system = systemPath(folder);
    files.systemSources = system + "/odbc.ini";
    files.drivers = system + "/" + systemName(name);
    const std::string home = userPath(folder);
    files.userDrivers = home + "/" + userName(name);
    const char* given = std::getenv("ODBCINI");
    if (given != nullptr && given[0] != '\0') {
        files.userSources = given;
    } else {
        // Not $HOME here: the driver manager asks the passwd entry.
        const struct passwd* user = getpwuid(getuid());
        files.userSources =
            std::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/home") + "/.odbc.ini";
    }
    return files;
}

// One of the driver manager's files, opened once. It is refused unless it
// is a regular file of a configuration's size: a FIFO, a device or
// /dev/zero would keep the driver manager waiting or reading without end.
class IniFile {
public:
    IniFile(const std::string& path, std::string_view secret) : path_(path), file_(path) {
        // One that cannot be opened, for want of a right on it or on a
        // folder above it, the driver manager cannot read either: it has no
        // entries. (The user's file beside a HOME of another user, say.)
        if (!file_.IsOpen())
            return;
        if (!file_.IsRegular())
            Refuse("HY000", "The ODBC configuration file '" + path + "' is not a regular file", secret);
        if (file_.Size() > kLargestConfigFile)
            Refuse("HY000", "The ODBC configuration file '" + path + "' is larger than 1 MiB", secret);
    }

    const std::string& Path() const { return path_; }
    bool Exists() const { return file_.Exists(); }
    bool IsOpen() const { return file_.IsOpen(); }
    std::streambuf& Rewound() { return *file_.Rewound().rdbuf(); }

    // The driver manager counts the user's file only where it may append to
    // it, or create it.
    bool Writable() const {
        if (Exists())
            return faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) == 0;
        size_t slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    }

private:
    std::string path_;
    sys::SettingsFile file_;
};

// The next line as unixODBC reads it: up to and including a line feed, at
// most kLinePiece bytes, its text ending at a NUL.
bool NextLine(std::streambuf& in, std::string& line) {
    line.clear();
    bool ended = false;
    size_t read = 0;
    while (read < kLinePiece) {
        const int c = in.sbumpc();
        if (c == std::char_traits<char>::eof())
            break;
        ++read;
        if (c == '\0')
            ended = true;
        else if (!ended)
            line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return read > 0;
}

// How the lines of a file are taken. The first file of a lookup is read
// whole (iniOpen); a second one is appended to it (iniAppend), which takes a
// section only from a line that starts with "[" and an entry only from one
// that starts with a letter or a digit, and skips a section the first file
// has.
enum class Reading { First, Appended };

struct Section {
    // The driver manager can use the file: it can be opened (a missing one
    // it creates, empty) and only blank lines and comments come before its
    // first section, whose "[" starts the line.
    bool usable = false;
    bool present = false;
    // Driver and Driver64, in lower case; the first entry of a key counts.
    std::map<std::string, std::string> entries;
};

// The first section called name: "[name]" begins it, "key = value" lines
// follow, each trimmed, the value everything after the first "=".
Section Find(IniFile& file, const std::string& name, Reading reading) {
    Section section;
    if (!file.Exists()) {
        section.usable = true;
        return section;
    }
    if (!file.IsOpen())
        return section;
    std::streambuf& in = file.Rewound();
    std::string line;
    for (;;) {
        if (!NextLine(in, line)) {
            section.usable = true;
            return section;
        }
        if (!line.empty() && line[0] == '[')
            break;
        std::string_view text = Trimmed(line);
        if (!text.empty() && text[0] != '#' && text[0] != ';')
            return section;
    }
    section.usable = true;
    do {
        std::string_view text = line;
        if (reading == Reading::First)
            while (!text.empty() && IsSpace(text.front()))
                text.remove_prefix(1);
        if (text.empty())
            continue;
        if (text[0] == '[') {
            if (section.present)
                break;
            size_t end = text.find(']', 1);
            section.present = SameName(Trimmed(text.substr(1, end == std::string_view::npos ? end : end - 1)), name);
            continue;
        }
        // Whatever else the driver manager makes of a comment, no lookup
        // asks for it.
        if (!section.present || text[0] == '#' || text[0] == ';' || (reading == Reading::Appended && !IsAlnum(text[0])))
            continue;
        size_t equals = text.find('=');
        std::string key = Lowered(Trimmed(text.substr(0, equals)));
        // Only what a lookup asks for is kept, however long the section.
        if (key != "driver" && key != "driver64")
            continue;
        std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        section.entries.emplace(std::move(key), std::string(Trimmed(value)));
    } while (NextLine(in, line));
    return section;
}

std::string Entry(const Section& section, const char* key) {
    auto it = section.entries.find(key);
    return it != section.entries.end() ? it->second : std::string();
}

// The files a run of the driver manager reads, each checked before it is
// asked anything and opened once; the files of sources only where
// ODBCSEARCH lets it read them.
class Configuration {
public:
    explicit Configuration(std::string_view secret) : search_(SearchFromEnvironment()) {
        const ConfigFiles where = Locate();
        drivers_ = &Open(where.drivers, secret);
        userDrivers_ = &Open(where.userDrivers, secret);
        if (search_ != Search::System)
            userSources_ = &Open(where.userSources, secret);
        if (search_ != Search::User)
            systemSources_ = &Open(where.systemSources, secret);
    }

    // The Driver entry of dsn's source, as unixODBC looks it up: first in
    // the user's file, then in the system's, unless ODBCSEARCH makes both
    // lookups read the same.
    std::string DriverEntry(const std::string& dsn) {
        std::string entry = LookUp(search_.value_or(Search::User), dsn);
        if (entry.empty() && !search_)
            entry = LookUp(Search::System, dsn);
        return entry;
    }

    // The section of a registered driver: the system's odbcinst.ini, with
    // the user's .odbcinst.ini appended. Where the system's cannot be used,
    // the driver manager finds no driver at all.
    Section Driver(const std::string& driver) {
        Section section = Find(*drivers_, driver, Reading::First);
        if (!section.usable || section.present)
            return section;
        return Find(*userDrivers_, driver, Reading::Appended);
    }

private:
    IniFile& Open(const std::string& path, std::string_view secret) {
        for (IniFile& file : files_)
            if (file.Path() == path)
                return file;
        return files_.emplace_back(path, secret);
    }

    std::string LookUp(Search search, const std::string& dsn) {
        switch (search) {
        case Search::User:
            return Entry(Find(*userSources_, dsn, Reading::First), "driver");
        case Search::System:
            return Entry(Find(*systemSources_, dsn, Reading::First), "driver");
        case Search::Both:
            // A source of the user's hides the system's of that name.
            if (userSources_->Writable()) {
                Section user = Find(*userSources_, dsn, Reading::First);
                if (user.usable)
                    return Entry(user.present ? user : Find(*systemSources_, dsn, Reading::Appended), "driver");
            }
            return Entry(Find(*systemSources_, dsn, Reading::First), "driver");
        }
        return std::string();
    }

    std::optional<Search> search_;
    std::deque<IniFile> files_;
    IniFile* drivers_ = nullptr;
    IniFile* userDrivers_ = nullptr;
    IniFile* userSources_ = nullptr;
    IniFile* systemSources_ = nullptr;
};

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Where unixODBC finds a driver library given without a path: its own
// module folder beside libodbc, then the loader's search path. Empty where
// it finds none.
std::string Found(const std::string& name) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&SQLConnect), &info) != 0 && info.dli_fname != nullptr) {
        std::string manager = info.dli_fname;
        std::string path = manager.substr(0, manager.rfind('/') + 1) + "odbc/" + name;
        if (IsFile(path))
            return path;
    }
    // Left loaded: the driver manager is about to load the same library.
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    struct link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    return map->l_name;
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileId> IdOf(const char* path) {
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// The file of the driver the driver manager loaded for dbc. unixODBC loads
// drivers through libltdl and gives out libltdl's handle as
// SQL_DRIVER_HLIB; libltdl keeps the path it opened the library from.
// Empty where that cannot be told: where libltdl left the search to the
// loader, it keeps the bare name.
std::string LoadedDriver(const DbcHandle& dbc) {
    void* library = DriverLibraryHandle(dbc);
    // The first member of libltdl's lt_dlinfo.
    struct ModuleInfo {
        const char* filename;
    };
    using GetInfo = const ModuleInfo* (*)(void*);
    auto info = library != nullptr ? reinterpret_cast<GetInfo>(dlsym(RTLD_DEFAULT, "lt_dlgetinfo")) : nullptr;
    const ModuleInfo* module = info != nullptr ? info(library) : nullptr;
    if (module == nullptr || module->filename == nullptr || module->filename[0] != '/')
        return std::string();
    return module->filename;
}

// Whether a file is one of the objects loaded into this process.
bool IsLoaded(const FileId& wanted) {
    struct Looking {
        FileId wanted;
        bool found;
    } looking{wanted, false};
    dl_iterate_phdr(
        [](struct dl_phdr_info* object, size_t, void* data) {
            auto* l = static_cast<Looking*>(data);
            std::optional<FileId> id = IdOf(object->dlpi_name);
            l->found = id && *id == l->wanted;
            return l->found ? 1 : 0;
        },
        &looking);
    return looking.found;
}

#endif

}  // namespace

#ifdef _WIN32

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
    ResolvedDriver driver{*description, "", ""};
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

#else

// As unixODBC resolves it: a Driver entry that starts with "/" is the
// library; any other names a section of odbcinst.ini, whose Driver64 or
// Driver entry gives the library, as a path or a name to look for.
ResolvedDriver ResolveDataSource(const std::string& dsn, std::string_view secret) {
    Configuration configuration(secret);
    ResolvedDriver driver;
    driver.entry = configuration.DriverEntry(dsn);
    if (driver.entry.empty())
        NotFound(dsn, secret);
    const std::string named =
        "Specified driver could not be loaded: data source '" + dsn + "' names Driver '" + driver.entry + "'";
    if (driver.entry[0] == '/') {
        driver.library = driver.file = driver.entry;
        if (!IsFile(driver.library))
            Refuse("IM003", named + ", and no such library exists", secret);
        return driver;
    }
    const Section registered = configuration.Driver(driver.entry);
    if (sizeof(void*) == 8)
        driver.library = Entry(registered, "driver64");
    if (driver.library.empty())
        driver.library = Entry(registered, "driver");
    if (driver.library.empty())
        Refuse("IM003", named + ", which is no driver registered in odbcinst.ini", secret);
    driver.file = driver.library[0] == '/' ? (IsFile(driver.library) ? driver.library : "") : Found(driver.library);
    if (driver.file.empty())
        Refuse("IM003", named + ", whose library '" + driver.library + "' does not exist", secret);
    return driver;
}

// The library is recognised as a file, by device and inode: a hard link or
// a copy of a driver under another name is that driver, whatever name it
// gives itself. Where the driver manager's handle does not tell the file,
// the library must at least be one of the objects loaded.
void ConfirmDriver(const DbcHandle& dbc, const std::string& dsn, const ResolvedDriver& driver,
                   std::string_view secret) {
    const std::optional<FileId> wanted = IdOf(driver.file.c_str());
    if (!wanted)
        return;
    const std::string loaded = LoadedDriver(dbc);
    if (loaded.empty() ? IsLoaded(*wanted) : IdOf(loaded.c_str()) == wanted)
        return;
    OtherDriver(dsn, loaded.empty() ? DriverName(dbc) : loaded, driver, secret);
}

#endif

}  // namespace odbc
