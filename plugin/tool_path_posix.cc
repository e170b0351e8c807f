#include "plugin/tool_path.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plugin {

std::string TrustedProbe(const std::string& path, std::string& problem) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        problem = path + ": " + std::strerror(errno);
        return "";
    }
    // The program and every folder above it: owned by root or by this user,
    // and writable by no one else. A folder with the sticky bit (/tmp) lets
    // others add entries, but not replace one of ours.
    const uid_t self = geteuid();
    for (std::string part = resolved;;) {
        struct stat info;
        if (stat(part.c_str(), &info) != 0) {
            problem = path + ": " + part + ": " + std::strerror(errno);
            return "";
        }
        const bool shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
        if ((info.st_uid != 0 && info.st_uid != self) || (shared && !sticky)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            problem = path + ": not run, since another user than root and this one can change " + part +
                      " (owner uid " + std::to_string(info.st_uid) + ", mode " + mode + ")";
            return "";
        }
        if (part == "/")
            break;
        const size_t slash = part.rfind('/');
        part = slash == 0 ? "/" : part.substr(0, slash);
    }
    // What was judged is what runs, even if a link on the way is changed.
    return resolved;
}

std::string DefaultTool(const std::string& installed) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        std::string beside = path.substr(0, path.rfind('/') + 1) + "norvalix";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return installed;
}

std::string FindProgram(const std::string& name, std::string& problem) {
    if (name.find('/') != std::string::npos)
        return TrustedProbe(name, problem);
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        // A relative folder (".", or an empty entry) would be the engine's
        // working folder.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return TrustedProbe(candidate, problem);
    }
    problem = name + ": not found in PATH (" + folders + ")";
    return "";
}

}  // namespace plugin
