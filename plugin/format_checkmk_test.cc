/*
 * Checks RenderCheckmk against whole local-check lines: the state digit, the quoted service name,
 * the time and value metrics with their levels, and the status text with its breaks written as the
 * two characters \n. Result fixes the seconds and the settings path, so every expected line shares
 * "time=0.041234" and one service name. Where a test sets no threshold or failure, a fresh
 * Verdict's defaults show as "Failure: check", "tool exit code: none" and a timeout of 10.
 */
#include <gtest/gtest.h>

#include "plugin/formats.h"

namespace plugin {
namespace {

Verdict Result(State state, const std::string& summary, const std::string& longOutput, const std::string& value = "") {
    Verdict v;
    v.state = state;
    v.summary = summary;
    v.longOutput = longOutput;
    v.value = value;
    v.seconds = 0.041234;
    v.settings = "/etc/quarvello/QV.INI";
    return v;
}

TEST(Checkmk, StateServiceMetricsAndText) {
    Verdict ok = Result(kOk, "Check DB-Connect OK (Value: 3)", "  DbUsr  = 'qv'\nCheck DB-Connect OK (Value: 3)", "3");
    ok.failure = Failure::kNone;
    ok.toolCode = 100;
    EXPECT_EQ(RenderCheckmk(ok),
              "0 \"NORVALIX /etc/quarvello/QV.INI\" time=0.041234;;;0;10|value=3;; Check DB-Connect OK (Value: 3)"
              "\\nFailure: none; tool exit code: 100; thresholds: -t 10\\n  DbUsr  = 'qv'\\nCheck DB-Connect OK (Value: 3)\n");
    Verdict down = Result(kCritical, "connection not opened (99): [08001] refused", "");
    down.failure = Failure::kDatabase;
    down.toolCode = 99;
    // The range @2:3 alerts inside, so its levels field stays empty, while the facts line still
    // names it as "-c @2:3".
    down.thresholds.critical = ParseRange("@2:3");
    EXPECT_EQ(RenderCheckmk(down),
              "2 \"NORVALIX /etc/quarvello/QV.INI\" time=0.041234;;;0;10 connection not opened (99): [08001] refused"
              "\\nFailure: database; tool exit code: 99; thresholds: -c @2:3 -t 10\n");
}

// Checkmk's levels are [LOWER:]UPPER; a range that alerts inside has no such
// form. The levels only draw the graph: the line's state is the verdict's.
TEST(Checkmk, RangesAsCheckmkLevels) {
    struct Case {
        const char* range;
        const char* levels;
    } cases[] = {
        {"10", "0:10"}, {"10:", "10:"}, {"~:10", "10"}, {"10:20", "10:20"}, {"@10:20", ""}, {"-5:-1", "-5:-1"},
        {"0.000001", "0:0.000001"},
    };
    // Each range fills all four thresholds, so one levels text stands in all four slots. For
    // example, "~:10" drops the "~" lower bound and gives "10", and "10" has no colon and becomes
    // "0:10". The timeout 2.5 is both the time metric's maximum and the -t fact.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Verdict v = Result(kOk, "ok", "", "3");
        v.thresholds.warning = ParseRange(c.range);
        v.thresholds.critical = ParseRange(c.range);
        v.thresholds.valueWarning = ParseRange(c.range);
        v.thresholds.valueCritical = ParseRange(c.range);
        v.thresholds.timeout = 2.5;
        std::string l = c.levels;
        EXPECT_EQ(RenderCheckmk(v), "0 \"NORVALIX /etc/quarvello/QV.INI\" time=0.041234;" + l + ";" + l +
                                        ";0;2.5|value=3;" + l + ";" + l + " ok\\nFailure: check; tool exit code: none; " +
                                        "thresholds: -w " + c.range + " -c " + c.range + " -W " + c.range + " -C " +
                                        c.range + " -t 2.5\n");
    }
}

// Every case is UNKNOWN, hence the leading 3. Breaks in the summary become spaces before the text
// is escaped. A backslash at the very end has no n after it, so it stays. Quotes pass unchanged,
// since only the service name replaces them.
TEST(Checkmk, TheLineStaysOneLineAndItsTextReadsBack) {
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        // The summary is one line in Checkmk.
        {"a\nb", "a b"},
        // Checkmk turns the two characters \n into a break; the backslash
        // of the text is shown as U+29F5 there.
        {"C:\\norvalix\\QV.INI", "C:\xE2\xA7\xB5norvalix\\QV.INI"},
        {"end\\", "end\\"},
        {"say \"x\" 'y' a/b caf\xC3\xA9", "say \"x\" 'y' a/b caf\xC3\xA9"},
        {"[28000] ******** (withheld: the text contains the password)",
         "[28000] ******** (withheld: the text contains the password)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RenderCheckmk(Result(kUnknown, c.text, "")),
                  "3 \"NORVALIX /etc/quarvello/QV.INI\" time=0.041234;;;0;10 " + c.line +
                      "\\nFailure: check; tool exit code: none; thresholds: -t 10\n");
    }
}

TEST(Checkmk, TheToolsLinesAreTheDetails) {
    // The long output holds a real line break, written as \n, and a backslash before an n, which
    // is shown as the look-alike character; the final line feed ends the record.
    Verdict v = Result(kCritical, "probe statement failed (23): [42P01] gone", "Exception bei Datenbank Open\nsel\\n");
    EXPECT_EQ(RenderCheckmk(v), "2 \"NORVALIX /etc/quarvello/QV.INI\" time=0.041234;;;0;10 probe statement failed (23): "
                                "[42P01] gone\\nFailure: check; tool exit code: none; thresholds: -t 10\\nException bei "
                                "Datenbank Open\\nsel\xE2\xA7\xB5n\n");
}

TEST(Checkmk, TheServiceNameHoldsNoQuoteAndNoBreak) {
    Verdict v = Result(kOk, "ok", "");
    // The double quote, the single quote and the line feed each become an underscore; the slashes
    // stay.
    v.settings = "/etc/q\"v'/a\nb.ini";
    EXPECT_EQ(RenderCheckmk(v), "0 \"NORVALIX /etc/q_v_/a_b.ini\" time=0.041234;;;0;10 ok"
                                "\\nFailure: check; tool exit code: none; thresholds: -t 10\n");
}

}  // namespace
}  // namespace plugin
