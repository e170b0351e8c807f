/*
 * Turns states into their names and parses names or exit codes back, in any case, through one
 * table indexed by the state's value.
 */
#include "plugin/state.h"

#include "sys/ascii.h"

namespace plugin {

namespace {

const char* const kNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

}  // namespace

const char* StateName(State state) {
    // Indexed by the enum's value, so only kOk to kUnknown are valid.
    return kNames[state];
}

std::optional<State> ParseState(const std::string& text) {
    const std::string upper = ascii::Uppered(text);
    // "warning" becomes WARNING and matches state 1; "2" matches std::to_string(2).
    for (int state = kOk; state <= kUnknown; ++state)
        if (upper == kNames[state] || upper == std::to_string(state))
            return static_cast<State>(state);
    return std::nullopt;
}

}  // namespace plugin
