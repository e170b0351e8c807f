#include "plugin/surroundings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
// read, so that the credentials stay out of the plugin.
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

// As unixODBC finds them: the user's sources in $ODBCINI, else in .odbc.ini
// in the home folder of the passwd entry (not $HOME); the system's in
// odbc.ini in $ODBCSYSINI, else in the folder Debian's unixODBC is built
// with.
std::string DataSources(const std::string& user) {
    std::string userFile;
    const char* ini = std::getenv("ODBCINI");
    if (ini != nullptr && ini[0] != '\0') {
        userFile = std::string(ini) + " (ODBCINI)";
    } else {
        passwd entry;
        std::vector<char> buffer;
        const passwd* found = Entry(getuid(), entry, buffer);
        std::string home = found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "/home";
        userFile = home + "/.odbc.ini";
    }
    const char* folder = std::getenv("ODBCSYSINI");
    std::string systemFile = folder != nullptr ? std::string(folder) + "/odbc.ini (ODBCSYSINI)" : "/etc/odbc.ini";
    return "user " + user + " looks for it in " + userFile + " and " + systemFile;
}

}  // namespace

Surroundings Here() {
    return {UserName, Access, DataSources};
}

}  // namespace plugin
