/*
 * Checks RenderPrometheus in three ways: one whole verdict compared line for line to fix the order
 * and the help texts; the probe value's gauge present only where the verdict holds a value; and
 * label escaping that keeps each sample on one line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/formats.h"

namespace plugin {
namespace {

// No value is set, so the probe value's block is missing. Exit code 99 is not 100, so success is
// 0, and the failure gauge gives 1 only for the database cause.
TEST(Prometheus, EveryFactAsAGaugeLabelledWithTheSettingsFile) {
    Verdict v;
    v.state = kCritical;
    v.summary = "connection not opened (99): [08001] refused";
    v.longOutput = "Exception bei DB QUARVELLO Open\n[08001] refused";
    v.failure = Failure::kDatabase;
    v.toolCode = 99;
    v.seconds = 0.012346;
    // FormatSeconds writes this start time with its fraction, as 1700000000.25.
    v.startedAt = 1700000000.25;
    v.settings = "/etc/quarvello/QV.INI";
    v.thresholds.critical = ParseRange("@2:3");
    // The prefix lacks the closing brace so that extra labels can follow it.
    const std::string s = "{settings=\"/etc/quarvello/QV.INI\"";
    EXPECT_EQ(RenderPrometheus(v),
              "# HELP norvalix_check_success Whether the connection opened and the probe read a value (tool exit "
              "code 100).\n"
              "# TYPE norvalix_check_success gauge\n"
              "norvalix_check_success" + s + "} 0\n"
              "# HELP norvalix_check_state The check's state: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n"
              "# TYPE norvalix_check_state gauge\n"
              "norvalix_check_state" + s + "} 2\n"
              "# HELP norvalix_check_failure 1 for whose failure the result is: the database's (tool exit codes 99 "
              "and 23, or the deadline) or the check's own (98, 97, 5, 90, a tool that could not run).\n"
              "# TYPE norvalix_check_failure gauge\n"
              "norvalix_check_failure" + s + ",cause=\"database\"} 1\n"
              "norvalix_check_failure" + s + ",cause=\"check\"} 0\n"
              "# HELP norvalix_tool_exit_code The tool's exit code; -1 when it gave none (killed, stopped, not "
              "started).\n"
              "# TYPE norvalix_tool_exit_code gauge\n"
              "norvalix_tool_exit_code" + s + "} 99\n"
              "# HELP norvalix_probe_duration_seconds The probe's time, the trace's pauses left out.\n"
              "# TYPE norvalix_probe_duration_seconds gauge\n"
              "norvalix_probe_duration_seconds" + s + "} 0.012346\n"
              "# HELP norvalix_check_info The check's status text and the thresholds it was judged by, as labels.\n"
              "# TYPE norvalix_check_info gauge\n"
              "norvalix_check_info" + s + ",state=\"CRITICAL\",status=\"connection not opened (99): [08001] "
              "refused\",warning=\"\",critical=\"@2:3\",value_warning=\"\",value_critical=\"\",timeout=\"10\"} 1\n"
              "# HELP norvalix_check_last_run_timestamp_seconds When the check began, in seconds since 1970.\n"
              "# TYPE norvalix_check_last_run_timestamp_seconds gauge\n"
              "norvalix_check_last_run_timestamp_seconds" + s + "} 1700000000.25\n");
}

// A default Verdict has an empty settings path, so the label reads settings="". The 21-digit value
// passes through as text, unrounded.
TEST(Prometheus, TheValueOnlyWhereTheProbeReadOne) {
    Verdict v;
    v.toolCode = 100;
    v.state = kOk;
    v.failure = Failure::kNone;
    v.value = "123456789012345678901";
    std::string text = RenderPrometheus(v);
    EXPECT_NE(text.find("norvalix_check_success{settings=\"\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE norvalix_probe_value gauge\nnorvalix_probe_value{settings=\"\"} 123456789012345678901\n"),
              std::string::npos)
        << text;
    // With the value cleared, neither the block's HELP and TYPE lines nor its sample appear.
    v.value.clear();
    EXPECT_EQ(RenderPrometheus(v).find("norvalix_probe_value"), std::string::npos);
}

// The tab case stays raw: the format escapes only the backslash, the double quote and the line
// feed.
TEST(Prometheus, LabelValuesEscapeBackslashQuoteAndLineFeed) {
    struct Case {
        std::string text;
        std::string label;
    } cases[] = {
        {"a \"b\"", "a \\\"b\\\""},
        {"C:\\new\\QV.INI", "C:\\\\new\\\\QV.INI"},
        {"one\ntwo", "one\\ntwo"},
        {"caf\xC3\xA9 a/b\ttab", "caf\xC3\xA9 a/b\ttab"},
        {"[28000] ******** (withheld: the text contains the password)",
         "[28000] ******** (withheld: the text contains the password)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Verdict v;
        v.summary = c.text;
        // Using the same text as both summary and settings checks the escaping in the settings
        // label of every sample and in the info sample's status label.
        v.settings = c.text;
        std::string text = RenderPrometheus(v);
        EXPECT_NE(text.find("{settings=\"" + c.label + "\"} "), std::string::npos) << text;
        EXPECT_NE(text.find(",status=\"" + c.label + "\","), std::string::npos) << text;
        // Each sample stays on its line: 8 samples, 7 HELP and 7 TYPE lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22) << text;
    }
}

}  // namespace
}  // namespace plugin
