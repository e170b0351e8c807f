#pragma once

#include <string>
#include <vector>

#include "plugin/verdict.h"

// Starting, watching and ending the tool: the part that differs between
// POSIX and Windows.
namespace plugin {

// The norvalix beside the plugin's own executable, if there is one, else
// the installed tool.
std::string DefaultTool(const std::string& installed);

// Runs the tool with args, standard input from the null device, standard
// output and error read through one pipe. At the deadline, or when the
// plugin is told to stop (on POSIX any signal of sys::ForEachStopSignal but one it
// was started with ignored, which stays ignored and reaches the tool so; a
// console event on Windows), it ends the tool with everything the tool
// started: on POSIX its process group gets SIGTERM, then SIGKILL after at
// most 2 s; on Windows its job object is terminated. The tool is reaped
// before this returns. The plugin's own death takes the tool with it: on
// Linux the kernel sends the tool SIGTERM, which it acts on as on any stop.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds);

}  // namespace plugin
