#pragma once

#include <string>

namespace plugin {

// The tool's output made fit for a monitoring engine: always valid UTF-8,
// each byte that is not part of a valid UTF-8 sequence read as Latin-1;
// carriage returns and NUL bytes dropped; '|', which would start perfdata,
// replaced by '/'.
std::string CleanText(const std::string& bytes);

// Seconds in fixed notation with at most six decimals, trailing zeros
// dropped: 0.0123456 gives "0.012346", 10 gives "10".
std::string FormatSeconds(double seconds);

// One argument quoted for a Windows command line, so that the C runtime's
// parser of the child gives it back unchanged.
std::string QuoteArgument(const std::string& argument);

}  // namespace plugin
