#include "plugin/trace.h"

#include "app/texts.h"

namespace plugin {

namespace {

constexpr double kPauseSeconds = texts::kTracePauseMs / 1000.0;

// The lines after which the trace pauses, in the order the tool prints them.
const auto& kPauseLines = texts::kPausedTraceLines;
constexpr size_t kPauses = sizeof kPauseLines / sizeof kPauseLines[0];

}  // namespace

double TracePauses::Seconds(const std::string& output) {
    // In order, and each once: a driver's message that happens to read like
    // a trace line cannot take more than the trace's own pauses off.
    while (next_ < kPauses) {
        size_t end = output.find('\n', scanned_);
        if (end == std::string::npos)
            break;
        std::string line = output.substr(scanned_, end - scanned_);
        // A Windows build ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == kPauseLines[next_])
            ++next_;
        scanned_ = end + 1;
    }
    return static_cast<double>(next_) * kPauseSeconds;
}

}  // namespace plugin
