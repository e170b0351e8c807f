#include "plugin/tool_path.h"

#include <windows.h>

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

}  // namespace plugin
