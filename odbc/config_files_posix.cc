/*
 * Finds where unixODBC's driver manager keeps its configuration files, and reads one such file
 * into a ConfigFile. SearchFromEnvironment and SearchName map ODBCSEARCH's text to a Search mode
 * and back. LocateConfigFiles asks libodbcinst's path functions for the folders and names, then
 * takes the user's sources from ODBCINI or from the passwd entry. The ConfigFile constructor sorts
 * a path into missing, unreadable, no regular file, too large or read, and MayWrite decides
 * whether the driver manager could write it.
 */
#include "odbc/config_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "odbc/errors.h"
#include "sys/input_file.h"

namespace odbc {

std::optional<Search> SearchFromEnvironment() {
    const char* mode = std::getenv("ODBCSEARCH");
    if (mode == nullptr)
        return std::nullopt;
    // An unknown text gives nullopt, as an unset variable does, so the mode set for each lookup
    // stays.
    for (Search search : {Search::System, Search::User, Search::Both})
        if (std::strcmp(mode, SearchName(search)) == 0)
            return search;
    return std::nullopt;
}

const char* SearchName(Search search) {
    switch (search) {
    case Search::User:
        return "ODBC_USER_DSN";
    case Search::System:
        return "ODBC_SYSTEM_DSN";
    case Search::Both:
        return "ODBC_BOTH_DSN";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

ConfigPaths LocateConfigFiles() {
    using PathOf = char* (*)(char*);
    void* library = dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        library = dlopen("libodbcinst.so", RTLD_LAZY | RTLD_LOCAL);
    auto find = [library](const char* name) {
        return library != nullptr ? reinterpret_cast<PathOf>(dlsym(library, name)) : nullptr;
    };
    PathOf systemPath = find("odbcinst_system_file_path");
    PathOf systemName = find("odbcinst_system_file_name");
    PathOf userPath = find("odbcinst_user_file_path");
    PathOf userName = find("odbcinst_user_file_name");
    // A library that loads but lacks any one of the four functions throws as well.
    if (systemPath == nullptr || systemName == nullptr || userPath == nullptr || userName == nullptr)
        throw EDatabaseError("The ODBC configuration library libodbcinst could not be loaded");
    // Its buffers are ODBC_FILENAME_MAX long.
    char folder[4097] = {0};
    char name[4097] = {0};
    ConfigPaths paths;
    // Each result becomes a std::string before folder or name is passed to the next function.
    const std::string system = systemPath(folder);
    const char* systemFolder = std::getenv("ODBCSYSINI");
    paths.systemFolderNamed = systemFolder != nullptr;
    paths.systemSources = system + "/odbc.ini";
    paths.drivers = system + "/" + systemName(name);
    const std::string home = userPath(folder);
    paths.userDrivers = home + "/" + userName(name);
    const char* given = std::getenv("ODBCINI");
    // An empty ODBCINI counts as unset.
    if (given != nullptr && given[0] != '\0') {
        paths.userSources = given;
        paths.userSourcesNamed = true;
    } else {
        // Not $HOME here: the driver manager asks the passwd entry.
        const struct passwd* user = getpwuid(getuid());
        paths.userSources =
            std::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/home") + "/.odbc.ini";
    }
    return paths;
}

namespace {

// An existing file needs write permission on itself. A missing one needs a writable, searchable
// folder to be created in, so "x" is checked in "." and "/x" in "/". AT_EACCESS checks with the
// effective ids.
bool MayWrite(const std::string& path, bool exists) {
    if (exists)
        return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

ConfigFile::ConfigFile(std::string path) : path_(std::move(path)) {
    sys::InputFile file(path_);
    // Set before the state checks, so writable() holds for every state.
    writable_ = MayWrite(path_, file.Exists());
    if (!file.Exists()) {
        state_ = State::kMissing;
        return;
    }
    // What cannot be opened, the driver manager cannot read either: it has
    // no entries, whatever it is.
    if (!file.IsOpen()) {
        state_ = State::kUnreadable;
        error_ = file.OpenError();
        return;
    }
    if (!file.IsRegular()) {
        state_ = State::kNoFile;
        return;
    }
    if (file.Size() > static_cast<long long>(kLargestConfigFile)) {
        state_ = State::kTooLarge;
        return;
    }
    // Read past the limit, so that a file grown since its size was taken
    // is seen to be too large. A read that would wait is no file's.
    if (!file.ReadAll(text_, kLargestConfigFile + 1)) {
        text_.clear();
        state_ = State::kNoFile;
        return;
    }
    if (text_.size() > kLargestConfigFile) {
        text_.clear();
        state_ = State::kTooLarge;
        return;
    }
    state_ = State::kRead;
}

}  // namespace odbc
