#include "plugin/verdict.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/texts.h"
#include "odbc/mask.h"
#include "plugin/text.h"

namespace plugin {

namespace {

struct Finding {
    Finding(State state, std::string summary) : state(state), summary(std::move(summary)) {}
    State state;
    std::string summary;
    std::string value;  // the probe's value, when it is a number
};

// CRITICAL over WARNING over UNKNOWN over OK, as the plugin guidelines rank
// the states of several checks in one.
State Worse(State a, State b) {
    static const int kRank[] = {0, 2, 3, 1};
    return kRank[a] >= kRank[b] ? a : b;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// The index of the first line that is exactly one of the heads, or -1.
long Find(const std::vector<std::string>& lines, std::initializer_list<const char*> heads) {
    for (size_t i = 0; i < lines.size(); ++i)
        for (const char* head : heads)
            if (lines[i] == head)
                return static_cast<long>(i);
    return -1;
}

std::string LineAt(const std::vector<std::string>& lines, long i) {
    return i >= 0 && static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)] : "";
}

std::string Code(int code) {
    // A Windows exception status (0xC0000005) reads better in hex.
    if (code >= 0 && code <= 255)
        return std::to_string(code);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// The N of "Check DB-Connect OK (Value: N)", or "".
std::string ValueOf(const std::string& success) {
    const std::string head = std::string(texts::kSuccess) + " (Value: ";
    if (success.size() <= head.size() || success.compare(0, head.size(), head) != 0 || success.back() != ')')
        return "";
    return success.substr(head.size(), success.size() - head.size() - 1);
}

Finding FromThresholds(const std::vector<std::string>& lines, const ToolRun& run, const Options& options) {
    std::string success = texts::kSuccess;
    for (const std::string& line : lines)
        if (line.compare(0, success.size(), success) == 0) {
            success = line;
            break;
        }
    Finding finding(kOk, success);
    std::string reasons;
    auto alert = [&](State state, const std::string& reason) {
        finding.state = Worse(finding.state, state);
        reasons += (reasons.empty() ? " but " : " and ") + reason;
    };
    std::string took = "it took " + FormatSeconds(run.seconds) + " s";
    if (options.critical && Alerts(*options.critical, run.seconds))
        alert(kCritical, took + " (-c " + options.critical->text + ")");
    else if (options.warning && Alerts(*options.warning, run.seconds))
        alert(kWarning, took + " (-w " + options.warning->text + ")");

    // The perfdata takes the tool's digits as they are: a count may have
    // more of them than a double keeps.
    std::string value = ValueOf(success);
    std::optional<double> number = value.empty() || value[0] == '+' ? std::nullopt : ParseNumber(value);
    if (number)
        finding.value = value;
    if ((options.valueWarning || options.valueCritical) && !number)
        alert(kUnknown, "the value cannot be read as a number, so -W/-C cannot judge it");
    else if (options.valueCritical && Alerts(*options.valueCritical, *number))
        alert(kCritical, "the value is " + value + " (-C " + options.valueCritical->text + ")");
    else if (options.valueWarning && Alerts(*options.valueWarning, *number))
        alert(kWarning, "the value is " + value + " (-W " + options.valueWarning->text + ")");
    finding.summary += reasons;
    return finding;
}

std::string Unreadable(const Surroundings& here, const Options& options, int code, const std::string& problem) {
    std::string user = here.user ? here.user() : "";
    return "the settings file cannot be read" + (user.empty() ? "" : " by user " + CleanText(user)) + " (" +
           std::to_string(code) + "): " + CleanText(options.settings) + ": " + CleanText(problem);
}

Finding FromCode(const ToolRun& run, const Options& options, const Surroundings& here, const std::string& text) {
    // The plugin's own look at the file, where there is one.
    const bool file = options.settingsFrom == SettingsFrom::kFile;
    std::vector<std::string> lines = SplitLines(text);
    switch (run.code) {
    case 100:
        return FromThresholds(lines, run, options);
    case 99: {
        std::string message = LineAt(lines, Find(lines, {texts::kConnectionOpenFailed}) + 1);
        std::string summary = "connection not opened (99)" + (message.empty() ? "" : ": " + message);
        // A data source that is configured, but not where this user's driver
        // manager looks.
        if (message.compare(0, 7, "[IM002]") == 0 && here.dataSources)
            summary += "; " + CleanText(here.dataSources(here.user ? here.user() : ""));
        return {kCritical, summary};
    }
    case 23: {
        // The failure's head, the statement, then the driver's message.
        long head = Find(lines, {texts::kQueryOpenFailed, texts::kFindFirstFailed});
        if (head < 0)
            return {kCritical, "probe statement failed (23): it gave no row or an empty value"};
        std::string message = LineAt(lines, head + 2);
        return {kCritical, "probe statement failed (23)" + (message.empty() ? "" : ": " + message)};
    }
    case 98:
        return {kUnknown, "the tool got no settings path (98)"};
    case 97: {
        // The tool cannot tell a missing file from one it may not reach.
        FileAccess access = here.access && file ? here.access(options.settings) : FileAccess{true, ""};
        if (!access.missing && !access.problem.empty())
            return {kUnknown, Unreadable(here, options, 97, access.problem)};
        return {kUnknown, "settings file not found (97): " + CleanText(SettingsLabel(options))};
    }
    case 5: {
        // A file that cannot be opened reads as empty to the tool.
        FileAccess access = here.access && file ? here.access(options.settings) : FileAccess{};
        if (!access.problem.empty())
            return {kUnknown, Unreadable(here, options, 5, access.problem)};
        return {kUnknown, "user, password, data source or database system missing or empty in the settings file (5)"};
    }
    case 90: {
        const std::string prefix = texts::kUnhandled;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                return {kUnknown, "unexpected error in the tool (90): " + line};
        return {kUnknown, "unexpected error in the tool (90)"};
    }
    default:
        return {kUnknown, "the tool ended with exit code " + Code(run.code) + ", which it never gives; what it printed is not shown"};
    }
}

// Whether the run ended as the tool ends: with one of its codes, by a stop,
// or stopped by the plugin.
bool SpokeTheContract(const ToolRun& run) {
    switch (run.end) {
    case ToolRun::End::kExited:
        for (int code : {100, 99, 98, 97, 5, 23, 90})
            if (run.code == code)
                return true;
        return false;
    case ToolRun::End::kSignaled:
        return run.stopSignal;
    case ToolRun::End::kTimedOut:
    case ToolRun::End::kInterrupted:
        return true;
    case ToolRun::End::kNoSettings:
    case ToolRun::End::kNotStarted:
    default:
        return false;
    }
}

const char kWithheldLine[] = "******** (withheld: the text holds a line of the settings)";

// Whether text holds one of the settings' lines.
bool HoldsALine(std::string_view text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (!line.empty() && text.find(line) != std::string_view::npos)
            return true;
    return false;
}

// Each line of text, or the withheld text where it holds the secret or a
// line of the settings.
std::string Withheld(const std::string& text, std::string_view secret, const std::vector<std::string>& lines) {
    if (secret.empty() && lines.empty())
        return text;
    std::string masked;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        masked += HoldsALine(line, lines) ? std::string(kWithheldLine)
                  : secret.empty()        ? line
                                          : odbc::Mask(std::move(line), secret);
        if (ended)
            masked += '\n';
        begin = end + 1;
    }
    return masked;
}

Finding JudgeEnd(const ToolRun& run, const Options& options, const Surroundings& here, const std::string& text) {
    switch (run.end) {
    case ToolRun::End::kExited:
        return FromCode(run, options, here, text);
    case ToolRun::End::kSignaled:
        return {kUnknown, "the tool was killed by " + run.signal + (run.stopSignal ? "" : "; what it printed is not shown")};
    case ToolRun::End::kTimedOut:
        return {options.timeoutState,
                "no result within the deadline of " + FormatSeconds(options.timeout) + " s; the tool was stopped after " +
                    FormatSeconds(run.seconds) + " s" +
                    (run.settingsSeconds >= 0
                         ? ", the settings command having taken " + FormatSeconds(run.settingsSeconds) + " s"
                         : "")};
    case ToolRun::End::kInterrupted:
        return {kUnknown, "interrupted by " + run.signal + " after " + FormatSeconds(run.seconds) +
                              " s; the tool was stopped"};
    case ToolRun::End::kNoSettings:
        return {kUnknown, CleanText(run.error)};
    case ToolRun::End::kNotStarted:
    default:
        return {kUnknown, "the tool could not be started: " + CleanText(run.error)};
    }
}

// A probe that no driver setting bounds waits on the database, so the
// deadline counts as the database's failure; a value that cannot be judged
// is the check's.
Failure FailureOf(const ToolRun& run, State state) {
    switch (run.end) {
    case ToolRun::End::kExited:
        if (run.code == 100)
            return state == kUnknown ? Failure::kCheck : Failure::kNone;
        return run.code == 99 || run.code == 23 ? Failure::kDatabase : Failure::kCheck;
    case ToolRun::End::kTimedOut:
        return Failure::kDatabase;
    default:
        return Failure::kCheck;
    }
}

}  // namespace

Verdict Judge(const ToolRun& run, const Options& options, const Surroundings& here, std::string_view secret,
              const std::vector<std::string>& settingsLines) {
    // The bytes as printed hold the password as the file has it.
    std::string text = SpokeTheContract(run) ? CleanText(Withheld(run.text, secret, settingsLines)) : std::string();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    // ShownErrors has vetted the settings command's standard error.
    if (!run.settingsErrors.empty())
        text += (text.empty() ? "" : "\n") + CleanText(run.settingsErrors);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    Finding finding = JudgeEnd(run, options, here, text);
    if (here.trace) {
        const std::string trace = here.trace();
        if (!trace.empty())
            finding.summary += "; " + CleanText(trace);
    }
    const std::string cleanSecret = CleanText(std::string(secret));
    Verdict verdict;
    verdict.state = finding.state;
    verdict.summary = odbc::Mask(std::move(finding.summary), cleanSecret);
    verdict.longOutput = std::move(text);
    verdict.value = std::move(finding.value);
    verdict.failure = FailureOf(run, finding.state);
    if (run.end == ToolRun::End::kExited)
        verdict.toolCode = run.code;
    verdict.seconds = run.seconds;
    verdict.startedAt = run.startedAt;
    verdict.settings = odbc::Mask(CleanText(SettingsLabel(options)), cleanSecret);
    verdict.thresholds = {options.warning, options.critical, options.valueWarning, options.valueCritical,
                          options.timeout};
    return verdict;
}

std::string ShownErrors(const std::string& program, const std::string& errors, bool cut, std::string_view secret,
                        const std::vector<std::string>& settingsLines) {
    // Whole lines only: a line cut off at the end of what was kept could be
    // the start of a record.
    std::string kept = errors;
    if (cut || (!kept.empty() && kept.back() != '\n')) {
        const size_t lastEnd = kept.rfind('\n');
        kept.erase(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        cut = true;
    }
    const std::string head = "standard error of the settings command " + program;
    if (errors.empty())
        return "";
    bool holds = HoldsALine(errors, settingsLines) || (!secret.empty() && odbc::HoldsSecret(errors, secret));
    // A part of a record alone on a line is the settings' too, and so is a
    // line shaped as a record (two ';'), which a command may print there
    // instead of its output.
    for (const std::string& line : SplitLines(errors))
        holds |= std::count(line.begin(), line.end(), ';') >= 2;
    for (const std::string& line : SplitLines(kept)) {
        const size_t first = line.find_first_not_of(" \t\r");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos || last - first + 1 < 4)
            continue;
        const std::string part = line.substr(first, last - first + 1);
        for (const std::string& record : settingsLines)
            holds |= record.find(part) != std::string::npos;
    }
    if (holds)
        return head + ": withheld, since it holds a line of the settings\n";
    if (kept.empty())
        return head + ": " + std::to_string(errors.size()) + (cut ? " bytes or more" : " bytes") +
               " in one line, not shown\n";
    return head + (cut ? " (its first lines):\n" : ":\n") + kept;
}

std::string Report(const ToolRun& run, const Options& options, const Verdict& verdict) {
    std::string report = std::string("NORVALIX ") + StateName(verdict.state) + " - " + verdict.summary +
                         " | time=" + FormatSeconds(run.seconds) + "s;" +
                         (options.warning ? options.warning->text : "") + ";" +
                         (options.critical ? options.critical->text : "") + ";0;" + FormatSeconds(options.timeout);
    if (!verdict.value.empty())
        report += " value=" + verdict.value + ";" + (options.valueWarning ? options.valueWarning->text : "") + ";" +
                  (options.valueCritical ? options.valueCritical->text : "");
    report += "\n";
    if (!verdict.longOutput.empty())
        report += verdict.longOutput + "\n";
    return report;
}

}  // namespace plugin
