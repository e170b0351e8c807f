#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
        kNoSettings,   // the settings could not be had (a failed settings command); error says why
    };
    End end = End::kNotStarted;
    int code = 0;
    std::string signal;  // its name, "SIGTERM"
    bool stopSignal = false;  // one of the signals the tool ends by when it is asked to stop
    std::string text;    // the tool's output, as raw bytes
    std::string error;
    double seconds = 0;  // the whole probe, the trace's pauses left out
    double startedAt = 0;  // the wall clock at the start, in seconds since 1970
    double settingsSeconds = -1;  // what the settings command took; -1 where none ran
    std::string settingsErrors;   // its standard error as it may be shown, for the long output
};

// Whose failure a result is: none (the tool read a value), the database's
// (the connection or the probe statement failed, or the deadline passed
// while the tool waited on the database), or the check's own (the tool
// could not do its work, or could not be run).
enum class Failure { kNone, kDatabase, kCheck };

// The limits a result was judged by, as given.
struct Thresholds {
    std::optional<Range> warning;  // on the probe's time
    std::optional<Range> critical;
    std::optional<Range> valueWarning;  // on the value it read
    std::optional<Range> valueCritical;
    double timeout = 10;
};

// Every fact of one run, the same for each output format.
struct Verdict {
    State state = kUnknown;
    std::string summary;
    std::string longOutput;  // the tool's text, cleaned
    std::string value;       // the value the probe read, when it is a number
    Failure failure = Failure::kCheck;
    std::optional<int> toolCode;  // the tool's exit code, when it exited
    double seconds = 0;           // the probe's time, the trace's pauses left out
    double startedAt = 0;         // when it began, in seconds since 1970
    std::string settings;         // the settings file's path, cleaned
    Thresholds thresholds;
};

// The state and the texts of a run. Only what the tool says is shown as it
// says it: the output of a program that did not speak the tool's contract
// (another exit code, a death by a signal the tool is never ended by) is
// left out, and every line that holds the secret, the settings file's
// password, or one of the settings' own lines (where the plugin holds them),
// is withheld, whatever printed it.
Verdict Judge(const ToolRun& run, const Options& options, const Surroundings& here = {},
              std::string_view secret = {}, const std::vector<std::string>& settingsLines = {});

// The standard error of a settings command as the long output may show it:
// whole lines of what was kept, headed by the program's name, or a line
// that says it is withheld, where it holds the password or a line of the
// settings the command printed, or is a part of one. "" when it was empty.
std::string ShownErrors(const std::string& program, const std::string& errors, bool cut, std::string_view secret,
                        const std::vector<std::string>& settingsLines);

// What the plugin prints: the status line with its perfdata (the time, and
// the value where the probe read one), then the tool's text as the long
// output.
std::string Report(const ToolRun& run, const Options& options, const Verdict& verdict);

}  // namespace plugin
