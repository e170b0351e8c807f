#pragma once

// Which programs the plugin runs: the tool, and the settings command.
#include <string>

namespace plugin {

// The norvalix beside the plugin's own executable, if there is one, else
// the installed tool.
std::string DefaultTool(const std::string& installed);

// The tool that -P names, as it is to be started, or "" with why not in
// problem: a program that a user other than root and the plugin's own could
// change is not run, as sudo and OpenSSH judge the programs they run.
std::string TrustedProbe(const std::string& path, std::string& problem);

// The program of the settings command as it is to be started: an absolute
// path as given, or a name found in PATH's absolute folders; judged as -P's
// program is (TrustedProbe). "" with why not in problem.
std::string FindProgram(const std::string& name, std::string& problem);

}  // namespace plugin
