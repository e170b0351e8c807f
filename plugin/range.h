#pragma once

#include <optional>
#include <string>

namespace plugin {

// A threshold in the range syntax of the monitoring-plugin guidelines:
// "10" is 0..10, "10:" is 10..infinity, "~:10" is -infinity..10, "10:20",
// and a leading "@" alerts inside the range instead of outside. Both ends
// belong to the range.
struct Range {
    double start = 0;
    double end = 0;
    bool alertInside = false;
    std::string text;  // as the user gave it, for the perfdata
};

std::optional<Range> ParseRange(const std::string& text);

bool Alerts(const Range& range, double value);

// A decimal number: an optional sign, digits and a fraction; no exponent,
// no infinity, no hex.
std::optional<double> ParseNumber(const std::string& text);

}  // namespace plugin
