#pragma once

#include <optional>
#include <string>

namespace plugin {

// The monitoring-plugin states; each is also the plugin's exit code.
enum State { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

const char* StateName(State state);

// OK, WARNING, CRITICAL or UNKNOWN in any case, or the exit code 0 to 3.
std::optional<State> ParseState(const std::string& text);

}  // namespace plugin
