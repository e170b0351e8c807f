#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plugin/formats.h"

namespace plugin {

std::string WriteTextfile(const std::string& path, const std::string& text) {
    // Beside the target, so that the rename stays on one file system; the
    // collector skips the name, which does not end in .prom.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    std::string problem;
    size_t written = 0;
    while (problem.empty() && written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            problem = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        else if (n > 0)
            written += static_cast<size_t>(n);
    }
    // mkstemp makes it 0600; the collector reads it as another user.
    if (problem.empty() && fchmod(fd, 0644) != 0)
        problem = std::string("cannot set the mode of ") + temp + ": " + std::strerror(errno);
    if (problem.empty() && fsync(fd) != 0)
        problem = std::string("cannot write ") + temp + ": " + std::strerror(errno);
    if (close(fd) != 0 && problem.empty())
        problem = std::string("cannot write ") + temp + ": " + std::strerror(errno);
    if (problem.empty() && rename(temp.c_str(), path.c_str()) != 0)
        problem = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    if (!problem.empty())
        unlink(temp.c_str());
    return problem;
}

}  // namespace plugin
