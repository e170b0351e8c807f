#pragma once

#include <string>
#include <vector>

namespace plugin {

// The tool's trace (/D) sleeps 100 ms after each of the nine steps of its
// probe. Those pauses are the trace's, not the database's: the probe's time,
// its thresholds and its deadline leave them out, so that -v changes nothing
// but the long output. On a loaded machine a sleep ends late, so each pause
// is taken out as it happened: five of the nine are followed by no work of
// the database, and the time from their line to the next line is the pause;
// each of the four followed by the database's work (prepare, execute,
// fetch, read and close) is taken as 0.1 s and the lateness the others
// showed in the same run. No pause counts for more than kLongestPause.
class TracePauses {
public:
    // The pause as a sleep of 100 ms can take it, at most.
    static constexpr double kLongestPause = 0.2;

    // The pauses that the trace in output has begun so far, in seconds. Each
    // call gets the output as it has grown since the last, and the time (on
    // the caller's clock, in seconds) at which it had grown so; a pause
    // counts 0.1 s from its line on, since it follows that line at once, and
    // the rest of it from the next line on. Never falls.
    double Seconds(const std::string& output, double now);

private:
    void Line(const std::string& line, double now);
    double Taken(size_t pause) const;
    double Lateness() const;

    size_t scanned_ = 0;  // the output up to the end of the last whole line
    size_t next_ = 0;     // the index of the pause line expected next
    // Of each pause begun: when its line came, and when the line after it.
    std::vector<double> began_;
    std::vector<double> ended_;
    size_t linesToEnd_ = 0;  // lines still to come before the open pause ends
};

}  // namespace plugin
