#include <string>

#include "plugin/formats.h"
#include "plugin/text.h"

namespace plugin {

namespace {

// The status text of a local-check line: Checkmk reads the two characters
// "\n" as a line break (the first line is the summary, the rest the
// details), and has no escape for a backslash. So line breaks are written
// as "\n", and a backslash that the text has before an "n" (C:\norvalix) is
// shown as U+29F5, which looks the same.
std::string LineText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n')
            out += "\\n";
        else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
            out += "\xE2\xA7\xB5";
        else
            out += c;
    }
    return out;
}

// The service name goes in double quotes, which it cannot hold, nor a
// single quote; nor may it break the line.
std::string ServiceName(const std::string& settings) {
    std::string name = "NORVALIX " + settings;
    for (char& c : name)
        if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return name;
}

// A threshold in Checkmk's form, [LOWER:]UPPER, as far as it can say it:
// a range that alerts inside has no such form and is left out; these levels
// only draw the graph, since the line gives the state.
std::string Levels(const std::optional<Range>& range) {
    if (!range || range->alertInside)
        return "";
    const std::string& text = range->text;
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return "0:" + text;
    std::string start = text.substr(0, colon);
    std::string end = text.substr(colon + 1);
    if (start == "~")
        return end;
    return start + ":" + end;
}

// The facts that the line's state and metrics cannot hold, as the first
// line of the details.
std::string Facts(const Verdict& v) {
    static const char* const kFailures[] = {"none", "database", "check"};
    const Thresholds& t = v.thresholds;
    std::string line = std::string("Failure: ") + kFailures[static_cast<int>(v.failure)] +
                       "; tool exit code: " + (v.toolCode ? std::to_string(*v.toolCode) : "none") + "; thresholds:";
    for (auto [flag, range] : {std::pair{"-w", &t.warning}, std::pair{"-c", &t.critical},
                               std::pair{"-W", &t.valueWarning}, std::pair{"-C", &t.valueCritical}})
        if (*range)
            line += std::string(" ") + flag + " " + (*range)->text;
    return line + " -t " + FormatSeconds(t.timeout);
}

}  // namespace

std::string RenderCheckmk(const Verdict& v) {
    const Thresholds& t = v.thresholds;
    std::string metrics = "time=" + FormatSeconds(v.seconds) + ";" + Levels(t.warning) + ";" + Levels(t.critical) +
                          ";0;" + FormatSeconds(t.timeout);
    if (!v.value.empty())
        metrics += "|value=" + v.value + ";" + Levels(t.valueWarning) + ";" + Levels(t.valueCritical);
    // Checkmk's summary is the text's first line: a break in the status
    // would push the rest of it into the details.
    std::string summary = v.summary;
    for (char& c : summary)
        if (c == '\n')
            c = ' ';
    std::string text = summary + "\n" + Facts(v);
    if (!v.longOutput.empty())
        text += "\n" + v.longOutput;
    return std::to_string(v.state) + " \"" + ServiceName(v.settings) + "\" " + metrics + " " + LineText(text) + "\n";
}

}  // namespace plugin
