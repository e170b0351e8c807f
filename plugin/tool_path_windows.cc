#include "plugin/tool_path.h"

#include <windows.h>

#include <cstdlib>

#include "plugin/child_windows.h"

namespace plugin {

// The path must be absolute (the options see to that); who may write to it
// is the business of its folder's access list, Program Files' for the
// installed tool.
std::string TrustedProbe(const std::string& path, std::string&) {
    return path;
}

std::string DefaultTool(const std::string& installed) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::string path(self, n);
        std::string beside = path.substr(0, path.find_last_of("\\/") + 1) + "norvalix.exe";
        DWORD attributes = GetFileAttributesA(beside.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return beside;
    }
    return installed;
}

// A name is looked up as CreateProcess would not: in PATH only, with .exe
// added, never in the current folder; an absolute path is taken as given,
// its folder's access list being what keeps others from changing it.
std::string FindProgram(const std::string& name, std::string& problem) {
    const bool hasFolder = name.find_first_of("/\\") != std::string::npos;
    if (hasFolder) {
        DWORD attributes = GetFileAttributesA(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            problem = name + ": " + ErrorText(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY);
            return "";
        }
        return name;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = folders.find(';', begin);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(begin, end - begin);
        begin = end + 1;
        // Only a folder given by its full path: not the engine's current one.
        const bool absolute = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
        if (!absolute)
            continue;
        if (folder.back() != '\\' && folder.back() != '/')
            folder += '\\';
        for (const char* suffix : {"", ".exe"}) {
            const std::string candidate = folder + name + suffix;
            DWORD attributes = GetFileAttributesA(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return candidate;
        }
    }
    problem = name + ": not found in PATH (" + folders + ")";
    return "";
}

}  // namespace plugin
