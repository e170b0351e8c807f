/*
 * Turns threshold text into a Range and decides whether a value alerts against it. ParseNumber
 * checks the exact shape of a number before strtod converts it. ParseRange strips a leading '@',
 * splits at the first colon, and fills in the open ends: '~' as the start, or an empty end. Alerts
 * compares against both ends inclusively and inverts the answer for '@' ranges.
 */
#include "plugin/range.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace plugin {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The shape check runs first, so strtod only sees a sign, digits, a point and a fraction; "3." and
// ".5" pass, while "." and "+" fail for having no digit.
std::optional<double> ParseNumber(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    if (digits == 0 || i != text.size())
        return std::nullopt;
    // The plugin never sets a locale, so strtod reads '.' as the point.
    double value = std::strtod(text.c_str(), nullptr);
    // A long run of digits passes the shape check but overflows to infinity in strtod, so it is
    // refused here.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Range> ParseRange(const std::string& text) {
    Range range;
    range.text = text;
    std::string body = text;
    if (!body.empty() && body[0] == '@') {
        range.alertInside = true;
        body.erase(0, 1);
    }
    // Only the first colon splits, so "10::20" leaves ":20" as the end, which ParseNumber refuses.
    size_t colon = body.find(':');
    if (colon == std::string::npos) {
        auto end = ParseNumber(body);
        if (!end)
            return std::nullopt;
        // Without a colon the start stays 0, so "-5" becomes 0..-5 and is refused by the start >
        // end check below.
        range.end = *end;
    } else {
        std::string start = body.substr(0, colon);
        std::string end = body.substr(colon + 1);
        // An empty start is more likely a typo than a shorthand for 0.
        if (start == "~") {
            range.start = -std::numeric_limits<double>::infinity();
        } else {
            auto value = ParseNumber(start);
            if (!value)
                return std::nullopt;
            range.start = *value;
        }
        if (end.empty()) {
            range.end = std::numeric_limits<double>::infinity();
        } else {
            auto value = ParseNumber(end);
            if (!value)
                return std::nullopt;
            range.end = *value;
        }
    }
    if (range.start > range.end)
        return std::nullopt;
    return range;
}

bool Alerts(const Range& range, double value) {
    // Infinite ends compare normally; a NaN value is never inside, so it alerts unless '@' is
    // given.
    bool inside = range.start <= value && value <= range.end;
    return range.alertInside ? inside : !inside;
}

}  // namespace plugin
