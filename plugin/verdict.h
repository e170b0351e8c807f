#pragma once

#include <string>
#include <string_view>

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
    bool stopSignal = false;  // one of the signals the tool ends by when it is asked to stop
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

// The state and the texts of a run. Only what the tool says is shown as it
// says it: the output of a program that did not speak the tool's contract
// (another exit code, a death by a signal the tool is never ended by) is
// left out, and every line that holds the secret, the settings file's
// password, is withheld, whatever printed it.
Verdict Judge(const ToolRun& run, const Options& options, const Surroundings& here = {},
              std::string_view secret = {});

// What the plugin prints: the status line with its perfdata (the time, and
// the value where the probe read one), then the tool's text as the long
// output.
std::string Report(const ToolRun& run, const Options& options, const Verdict& verdict);

}  // namespace plugin
