#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin/verdict.h"

// Starting, watching and ending the tool: the part that differs between
// POSIX and Windows.
namespace plugin {

// The seconds of the run so far that are not the probe's own (the trace's
// pauses), from the tool's output so far and the time of the run at which it
// had grown so; called each time it has grown, never falling, and bounded.
// It may be called from another thread.
using UncountedSeconds = std::function<double(const std::string& output, double seconds)>;

// Runs the tool with args, standard input from the null device, standard
// output and error read through one pipe, no other descriptor of the
// plugin's, and keeps at most a few MB of what it prints. At the deadline, or when the
// plugin is told to stop (on POSIX any signal of sys::ForEachStopSignal but one it
// was started with ignored, which stays ignored and reaches the tool so; a
// console event on Windows), it ends the tool with everything the tool
// started: on POSIX its process group gets SIGTERM, then SIGKILL after at
// most 2 s; on Windows its job object is terminated. The tool is reaped
// before this returns. The plugin's own death takes the tool with it: on
// Linux the kernel sends the tool SIGTERM, which it acts on as on any stop.
// The uncounted seconds move the deadline and are left out of the run's time.
// With settingsDescriptor (POSIX, -1 for none), the tool gets that
// descriptor as its descriptor 3 and nothing else of the plugin's: the
// memory file that its path /dev/fd/3 names.
ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, double timeoutSeconds,
                const UncountedSeconds& uncounted, int settingsDescriptor = -1);

}  // namespace plugin
