#include "plugin/trace.h"

#include <algorithm>

#include "app/texts.h"

namespace plugin {

namespace {

constexpr double kPauseSeconds = texts::kTracePauseMs / 1000.0;

// The lines after which the trace pauses, in the order the tool prints them.
const auto& kPauseLines = texts::kPausedTraceLines;
constexpr size_t kPauses = sizeof kPauseLines / sizeof kPauseLines[0];
// The pauses before the first that the database's work follows (after the
// line "  Datenbank Prepare"); the statement's pause follows the line after
// its head.
constexpr size_t kPausesWithoutWork = 5;
constexpr size_t kStatementPause = 1;

}  // namespace

double TracePauses::Seconds(const std::string& output, double now) {
    // In order, and each once: a driver's message that happens to read like
    // a trace line cannot take more than the trace's own pauses off.
    for (;;) {
        size_t end = output.find('\n', scanned_);
        if (end == std::string::npos)
            break;
        std::string line = output.substr(scanned_, end - scanned_);
        // A Windows build ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        scanned_ = end + 1;
        Line(line, now);
    }
    double seconds = 0;
    for (size_t pause = 0; pause < began_.size(); ++pause)
        seconds += Taken(pause);
    return seconds;
}

void TracePauses::Line(const std::string& line, double now) {
    if (linesToEnd_ > 0 && --linesToEnd_ == 0)
        ended_.back() = now;
    if (next_ < kPauses && line == kPauseLines[next_]) {
        began_.push_back(now);
        ended_.push_back(-1);
        linesToEnd_ = next_ == kStatementPause ? 2 : 1;
        ++next_;
    }
}

// The lateness of the pauses without work, the middle one of them.
double TracePauses::Lateness() const {
    std::vector<double> late;
    for (size_t pause = 0; pause < std::min(kPausesWithoutWork, began_.size()); ++pause)
        if (ended_[pause] >= 0)
            late.push_back(std::clamp(ended_[pause] - began_[pause], kPauseSeconds, kLongestPause) - kPauseSeconds);
    if (late.empty())
        return 0;
    std::nth_element(late.begin(), late.begin() + static_cast<long>(late.size() / 2), late.end());
    return late[late.size() / 2];
}

double TracePauses::Taken(size_t pause) const {
    if (ended_[pause] < 0)
        return kPauseSeconds;
    const double longest = pause < kPausesWithoutWork ? kLongestPause : kPauseSeconds + Lateness();
    return std::clamp(ended_[pause] - began_[pause], kPauseSeconds, longest);
}

}  // namespace plugin
