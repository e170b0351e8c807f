#include "plugin/surroundings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "odbc/config_files.h"
#include "odbc/errors.h"
#include "odbc/odbc_ini.h"

namespace plugin {

namespace {

// The passwd entry of uid, or nullptr.
const passwd* Entry(uid_t uid, passwd& entry, std::vector<char>& buffer) {
    passwd* found = nullptr;
    buffer.resize(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0)
        return nullptr;
    return found;
}

std::string UserName() {
    passwd entry;
    std::vector<char> buffer;
    const passwd* found = Entry(geteuid(), entry, buffer);
    if (found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    return "uid " + std::to_string(geteuid());
}

// Opened as the tool opens it: without waiting for a FIFO's writer, and not
// read, so that the credentials stay out of this check.
FileAccess Access(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {errno == ENOENT, std::strerror(errno)};
    struct stat info;
    FileAccess access;
    if (fstat(fd, &info) != 0)
        access.problem = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        access.problem = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode))
        access.problem = "not a regular file";
    close(fd);
    return access;
}

// Where the driver manager keeps its files, as the tool finds them; where
// its configuration library is missing, as Debian's unixODBC is built.
odbc::ConfigPaths Located() {
    try {
        return odbc::LocateConfigFiles();
    } catch (const EDatabaseError&) {
        odbc::ConfigPaths paths;
        const char* ini = std::getenv("ODBCINI");
        paths.userSourcesNamed = ini != nullptr && ini[0] != '\0';
        passwd entry;
        std::vector<char> buffer;
        const passwd* found = Entry(getuid(), entry, buffer);
        paths.userSources = paths.userSourcesNamed ? std::string(ini)
                                                   : std::string(found != nullptr && found->pw_dir != nullptr
                                                                     ? found->pw_dir
                                                                     : "/home") +
                                                         "/.odbc.ini";
        const char* folder = std::getenv("ODBCSYSINI");
        paths.systemFolderNamed = folder != nullptr;
        const std::string system = folder != nullptr ? folder : "/etc";
        paths.systemSources = system + "/odbc.ini";
        paths.drivers = system + "/odbcinst.ini";
        const char* home = std::getenv("HOME");
        paths.userDrivers = std::string(home != nullptr ? home : "/home") + "/.odbcinst.ini";
        return paths;
    }
}

// The files that a lookup of a source reads, by the rules the tool looks it
// up by: the user's, then the system's, unless ODBCSEARCH names one mode;
// under ODBC_BOTH_DSN the user's only where the driver manager may write it.
std::string DataSources(const std::string& user) {
    const odbc::ConfigPaths paths = Located();
    const std::string userFile = paths.userSources + (paths.userSourcesNamed ? " (ODBCINI)" : "");
    const std::string systemFile = paths.systemSources + (paths.systemFolderNamed ? " (ODBCSYSINI)" : "");
    const std::optional<odbc::Search> search = odbc::SearchFromEnvironment();
    std::string files = userFile + " and " + systemFile;
    if (search == odbc::Search::User)
        files = userFile;
    else if (search == odbc::Search::System)
        files = systemFile;
    else if (search == odbc::Search::Both && !odbc::ConfigFile(paths.userSources).writable())
        files = systemFile;
    if (search)
        files += std::string(", as ODBCSEARCH=") + odbc::SearchName(*search) + " makes it look";
    return "user " + user + " looks for it in " + files;
}

bool SwitchedOn(const std::string& value) {
    return !value.empty() && (value[0] == '1' || value[0] == 'y' || value[0] == 'Y' ||
                              ((value[0] == 'o' || value[0] == 'O') && value.size() > 1 &&
                               (value[1] == 'n' || value[1] == 'N')));
}

// unixODBC's own trace, as it reads the switch: [ODBC] Trace in
// odbcinst.ini, the user's .odbcinst.ini appended.
std::string Trace() {
    const odbc::ConfigPaths paths = Located();
    using odbc::ini::Reading;
    const std::set<std::string> keys = {"trace", "tracefile"};
    odbc::ini::Section section;
    std::string where = paths.drivers;
    odbc::ConfigFile system(paths.drivers);
    if (system.state() == odbc::ConfigFile::State::kRead)
        section = odbc::ini::Find(system.text(), "ODBC", Reading::First, keys);
    if (system.state() == odbc::ConfigFile::State::kMissing || (section.usable && !section.present)) {
        odbc::ConfigFile own(paths.userDrivers);
        if (own.state() == odbc::ConfigFile::State::kRead) {
            section = odbc::ini::Find(own.text(), "ODBC", Reading::Appended, keys);
            where = paths.userDrivers;
        }
    }
    if (!section.present || !SwitchedOn(odbc::ini::Entry(section, "trace")))
        return "";
    std::string file = odbc::ini::Entry(section, "tracefile");
    if (file.empty())
        file = "/tmp/sql.log";
    return "unixODBC's trace is on (Trace in [ODBC] of " + where + "): it writes the user, the data source and " +
           "the statement of every check into " + file;
}

}  // namespace

Surroundings Here() {
    return {UserName, Access, DataSources, Trace};
}

}  // namespace plugin
