/*
 * Writes a verdict in the Prometheus text exposition format: every fact is a gauge with its HELP
 * and TYPE lines, and every sample carries the settings path as a label. The metric lambda appends
 * one block to out, and the sample lambda builds the labels and value that follow a metric's name.
 * Both share the settings label, which is escaped once. The blocks come in a fixed order, and the
 * probe value's block appears only when the verdict holds a value.
 */
#include <string>
#include <vector>

#include "plugin/formats.h"
#include "plugin/text.h"

namespace plugin {

namespace {

// A label value: the exposition format escapes the backslash, the double
// quote and the line feed, and takes every other UTF-8 character as it is.
std::string LabelValue(const std::string& text) {
    // A tab or any other control character passes through as it is; for example, C:\new becomes
    // C:\\new.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string RangeText(const std::optional<Range>& range) {
    return range ? range->text : "";
}

}  // namespace

std::string RenderPrometheus(const Verdict& v) {
    const std::string settings = "settings=\"" + LabelValue(v.settings) + "\"";
    std::string out;
    auto metric = [&](const std::string& name, const std::string& help, const std::vector<std::string>& samples) {
        out += "# HELP " + name + " " + help + "\n# TYPE " + name + " gauge\n";
        for (const std::string& sample : samples)
            out += name + sample + "\n";
    };
    // Extra labels follow the settings label after a comma: sample("0", cause="check") gives
    // {settings="…",cause="check"} 0.
    auto sample = [&](const std::string& value, const std::string& labels = "") {
        return "{" + settings + (labels.empty() ? "" : "," + labels) + "} " + value;
    };
    // Only exit code 100 counts as success; a verdict with no exit code gives 0.
    bool success = v.toolCode && *v.toolCode == 100;
    metric("norvalix_check_success", "Whether the connection opened and the probe read a value (tool exit code 100).",
           {sample(success ? "1" : "0")});
    metric("norvalix_check_state", "The check's state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.",
           {sample(std::to_string(v.state))});
    metric("norvalix_check_failure",
           "1 for whose failure the result is: the database's (tool exit codes 99 and 23, or the deadline) or the "
           "check's own (98, 97, 5, 90, a tool that could not run).",
           {sample(v.failure == Failure::kDatabase ? "1" : "0", "cause=\"database\""),
            sample(v.failure == Failure::kCheck ? "1" : "0", "cause=\"check\"")});
    metric("norvalix_tool_exit_code", "The tool's exit code; -1 when it gave none (killed, stopped, not started).",
           {sample(v.toolCode ? std::to_string(*v.toolCode) : "-1")});
    metric("norvalix_probe_duration_seconds", "The probe's time, the trace's pauses left out.",
           {sample(FormatSeconds(v.seconds))});
    // The tool's decimal text goes out unchanged, with no conversion to a number.
    if (!v.value.empty())
        metric("norvalix_probe_value", "The value the probe read, the table's row count.", {sample(v.value)});
    const Thresholds& t = v.thresholds;
    // The info sample is always 1. Its facts are carried in the labels, and an unset threshold
    // gives an empty label value.
    metric("norvalix_check_info", "The check's status text and the thresholds it was judged by, as labels.",
           {sample("1", "state=\"" + std::string(StateName(v.state)) + "\",status=\"" + LabelValue(v.summary) +
                            "\",warning=\"" + LabelValue(RangeText(t.warning)) + "\",critical=\"" +
                            LabelValue(RangeText(t.critical)) + "\",value_warning=\"" +
                            LabelValue(RangeText(t.valueWarning)) + "\",value_critical=\"" +
                            LabelValue(RangeText(t.valueCritical)) + "\",timeout=\"" + FormatSeconds(t.timeout) +
                            "\"")});
    metric("norvalix_check_last_run_timestamp_seconds", "When the check began, in seconds since 1970.",
           {sample(FormatSeconds(v.startedAt))});
    return out;
}

}  // namespace plugin
