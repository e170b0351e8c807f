/*
 * Checks RenderJson against one-line objects and JsonNumber against plain decimals. Success gives
 * a WARNING verdict with a value, tool exit code 100, two of the four thresholds and a timeout of
 * 20, so strings, numbers and nulls all appear. The other tests change one field of it or start
 * from a default Verdict.
 */
#include <gtest/gtest.h>

#include "plugin/formats.h"

namespace plugin {
namespace {

Verdict Success() {
    Verdict v;
    v.state = kWarning;
    v.summary = "Check DB-Connect OK (Value: 3) but it took 1.5 s (-w 1)";
    v.longOutput = "Check DB-Connect OK (Value: 3)";
    v.value = "3";
    v.failure = Failure::kNone;
    v.toolCode = 100;
    v.seconds = 1.5;
    v.settings = "/etc/quarvello/QV.INI";
    v.thresholds.warning = ParseRange("1");
    v.thresholds.valueCritical = ParseRange("1:");
    v.thresholds.timeout = 20;
    return v;
}

TEST(Json, OneObjectOnOneLineWithEveryFact) {
    EXPECT_EQ(RenderJson(Success()),
              "{\"state\":\"WARNING\",\"state_code\":1,\"status\":\"Check DB-Connect OK (Value: 3) but it took 1.5 s "
              "(-w 1)\",\"failure\":\"none\",\"tool_exit_code\":100,\"seconds\":1.5,\"value\":3,\"thresholds\":{"
              "\"warning\":\"1\",\"critical\":null,\"value_warning\":null,\"value_critical\":\"1:\",\"timeout\":20},"
              "\"settings\":\"/etc/quarvello/QV.INI\",\"output\":\"Check DB-Connect OK (Value: 3)\"}\n");
}

// A default Verdict shows UNKNOWN (3), failure check, 0 seconds, a timeout of 10 and an empty
// settings path. Each absent fact is null, not an empty string.
TEST(Json, NoToolCodeAndNoValueAreNull) {
    Verdict v;
    v.summary = "the tool could not be started: x: denied";
    EXPECT_EQ(RenderJson(v),
              "{\"state\":\"UNKNOWN\",\"state_code\":3,\"status\":\"the tool could not be started: x: denied\","
              "\"failure\":\"check\",\"tool_exit_code\":null,\"seconds\":0,\"value\":null,\"thresholds\":{"
              "\"warning\":null,\"critical\":null,\"value_warning\":null,\"value_critical\":null,\"timeout\":10},"
              "\"settings\":\"\",\"output\":\"\"}\n");
    v.failure = Failure::kDatabase;
    v.toolCode = 99;
    EXPECT_NE(RenderJson(v).find("\"failure\":\"database\",\"tool_exit_code\":99,"), std::string::npos);
}

TEST(Json, EscapesWhatJsonStringsCannotHold) {
    struct Case {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"a \"b\" c", "\"a \\\"b\\\" c\""},
        {"C:\\QUARVELLO\\new.ini", "\"C:\\\\QUARVELLO\\\\new.ini\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {std::string("bell\x07 esc\x1b del\x7f", 15), "\"bell\\u0007 esc\\u001b del\\u007f\""},
        // Valid UTF-8 stays as it is; '|' is the tool's text cleaned already.
        {"caf\xC3\xA9 / \xE2\x82\xAC", "\"caf\xC3\xA9 / \xE2\x82\xAC\""},
        {"[28000] ******** (withheld: the text contains the password)",
         "\"[28000] ******** (withheld: the text contains the password)\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Verdict v = Success();
        v.summary = c.text;
        std::string json = RenderJson(v);
        EXPECT_NE(json.find("\"status\":" + c.quoted + ","), std::string::npos) << json;
        // The only line feed is the last character: escaped text never breaks the one-line object.
        EXPECT_EQ(json.find('\n'), json.size() - 1);
    }
}

// Traced: "007" loses its leading zeros. ".5" has an empty whole part, which becomes "0". "5." has
// an empty fraction, so the point is dropped. "000.10" keeps the fraction's trailing zero. The 21
// digits stay text and are never rounded through a double.
TEST(Json, NumbersInJsonsGrammar) {
    struct Case {
        const char* decimal;
        const char* json;
    } cases[] = {
        {"3", "3"},      {"0", "0"},    {"007", "7"},       {"-2", "-2"},
        {".5", "0.5"},   {"5.", "5"},   {"-0.25", "-0.25"}, {"123456789012345678901", "123456789012345678901"},
        {"000.10", "0.10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonNumber(c.decimal), c.json) << c.decimal;
}

}  // namespace
}  // namespace plugin
