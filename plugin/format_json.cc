#include <cstdio>

#include "plugin/formats.h"
#include "plugin/text.h"

namespace plugin {

namespace {

// A JSON string: the text is valid UTF-8 already (CleanText), so only the
// quote, the backslash and the control characters need escapes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string RangeOrNull(const std::optional<Range>& range) {
    return range ? Quoted(range->text) : "null";
}

}  // namespace

// The tool's digits as a JSON number: its grammar has no leading zeros, no
// bare point and no plus sign, which a plain decimal may have.
std::string JsonNumber(const std::string& decimal) {
    std::string sign;
    std::string digits = decimal;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        sign = digits[0] == '-' ? "-" : "";
        digits.erase(0, 1);
    }
    size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty())
        whole = "0";
    return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string RenderJson(const Verdict& v) {
    const Thresholds& t = v.thresholds;
    static const char* const kFailures[] = {"none", "database", "check"};
    return "{\"state\":\"" + std::string(StateName(v.state)) + "\",\"state_code\":" + std::to_string(v.state) +
           ",\"status\":" + Quoted(v.summary) + ",\"failure\":\"" + kFailures[static_cast<int>(v.failure)] +
           "\",\"tool_exit_code\":" + (v.toolCode ? std::to_string(*v.toolCode) : "null") +
           ",\"seconds\":" + FormatSeconds(v.seconds) + ",\"value\":" + (v.value.empty() ? "null" : JsonNumber(v.value)) +
           ",\"thresholds\":{\"warning\":" + RangeOrNull(t.warning) + ",\"critical\":" + RangeOrNull(t.critical) +
           ",\"value_warning\":" + RangeOrNull(t.valueWarning) + ",\"value_critical\":" + RangeOrNull(t.valueCritical) +
           ",\"timeout\":" + FormatSeconds(t.timeout) + "},\"settings\":" + Quoted(v.settings) +
           ",\"output\":" + Quoted(v.longOutput) + "}\n";
}

}  // namespace plugin
