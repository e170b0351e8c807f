#include "plugin/surroundings.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

namespace plugin {

namespace {

std::string UserName() {
    char name[257];
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

// Not read, so that the credentials stay out of the plugin. A folder would
// fail to open with "Permission denied"; it is asked about first.
FileAccess Access(const std::string& path) {
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0)
        return {errno == ENOENT, std::strerror(errno)};
    if ((info.st_mode & _S_IFMT) == _S_IFDIR)
        return {false, "Is a directory"};
    if ((info.st_mode & _S_IFMT) != _S_IFREG)
        return {false, "not a regular file"};
    int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return {errno == ENOENT, std::strerror(errno)};
    _close(fd);
    return {};
}

// A service's account has no User DSNs of the user who set the source up.
std::string DataSources(const std::string& user) {
    return "user " + (user.empty() ? std::string("of the check") : user) +
           " sees its own User DSNs and the System DSNs; " + "for a service, add it as a System DSN in the " +
           (sizeof(void*) == 8 ? "64" : "32") + "-bit ODBC Data Source Administrator";
}

}  // namespace

Surroundings Here() {
    // The driver manager of Windows traces into a file only when asked to
    // in the ODBC Data Source Administrator; the plugin does not look.
    return {UserName, Access, DataSources, {}};
}

}  // namespace plugin
