#include "plugin/settings_source.h"

namespace plugin {

bool HandOverPossible(std::string& problem) {
    problem = "--settings-command and --settings-credential are not available on Windows, where the tool is "
              "handed its settings by a file's path alone (-f)";
    return false;
}

bool ReadCredential(const std::string&, SecretBuffer&, std::string& problem) {
    problem = "--settings-credential reads a systemd credentials directory, which Windows does not have";
    return false;
}

HandedSettings::~HandedSettings() = default;

bool HandedSettings::Make(std::string_view, std::string& problem) {
    problem = "not available on Windows";
    return false;
}

std::string HandedSettings::Path() const {
    return "";
}

void GuardTheProcess() {}

}  // namespace plugin
