#pragma once

#include <string>

#include "plugin/options.h"
#include "plugin/state.h"
#include "plugin/surroundings.h"

namespace plugin {

// How one run of the tool ended, and what it printed.
struct ToolRun {
    enum class End {
        kExited,       // with code
        kSignaled,     // killed by signal
        kTimedOut,     // the -t deadline passed and the plugin ended it
        kInterrupted,  // the plugin was told to stop by signal and ended it
        kNotStarted,   // error says why
    };
    End end = End::kNotStarted;
    int code = 0;
    std::string signal;  // its name, "SIGTERM"
    std::string text;    // the tool's output, as raw bytes
    std::string error;
    double seconds = 0;  // the whole probe, the trace's pauses left out
};

struct Verdict {
    State state = kUnknown;
    std::string summary;
    std::string longOutput;  // the tool's text, cleaned
    std::string value;       // the value the probe read, when it is a number
};

Verdict Judge(const ToolRun& run, const Options& options, const Surroundings& here = {});

// What the plugin prints: the status line with its perfdata (the time, and
// the value where the probe read one), then the tool's text as the long
// output.
std::string Report(const ToolRun& run, const Options& options, const Verdict& verdict);

}  // namespace plugin
