#pragma once

#include <string>

namespace plugin {

// The tool's trace (/D) sleeps 100 ms after each of the nine steps of its
// probe. Those pauses are the trace's, not the database's: the probe's time,
// its thresholds and its deadline leave them out, so that -v changes nothing
// but the long output.
class TracePauses {
public:
    // The pauses that the trace in output has begun so far, in seconds. Each
    // call gets the output as it has grown since the last; a pause counts
    // from its line on, since it follows that line at once.
    double Seconds(const std::string& output);

private:
    size_t scanned_ = 0;  // the output up to the end of the last whole line
    size_t next_ = 0;     // the index of the pause line expected next
};

}  // namespace plugin
