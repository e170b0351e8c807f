/*
 * Checks ParseRange and Alerts against a table of range, value and expected alert, covering each
 * range form, both inclusive ends, the '@' inversion and fractional bounds. A second test lists
 * text that must not parse at all.
 */
#include "plugin/range.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

TEST(Range, AlertsAsTheGuidelinesTable) {
    struct Case {
        const char* range;
        double value;
        bool alerts;
    } cases[] = {
        {"10", -0.1, true},       {"10", 0, false},       {"10", 10, false},      {"10", 10.000001, true},
        {"10:", 9.99, true},      {"10:", 10, false},     {"10:", 1e12, false},   {"~:10", -1e12, false},
        {"~:10", 10, false},      {"~:10", 10.5, true},   {"10:20", 9.9, true},   {"10:20", 10, false},
        {"10:20", 20, false},     {"10:20", 20.1, true},  {"@10:20", 9.9, false}, {"@10:20", 10, true},
        {"@10:20", 15, true},     {"@10:20", 20, true},   {"@10:20", 20.1, false}, {"@10", 5, true},
        {"@10", 11, false},       {"0.5", 0.25, false},   {"0.5", 0.75, true},    {".5:1.5", 0.4, true},
        {"-5:-1", -3, false},     {"-5:-1", 0, true},     {"+2:", 1, true},       {"~:", -1e300, false},
        {"1.000001", 1.0000011, true}, {"3.", 3, false},  {"0:0", 0, false},      {"0:0", 0.000001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " at " + std::to_string(c.value));
        auto range = ParseRange(c.range);
        // A failed parse ends the whole test here, before the empty optional is dereferenced.
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(Alerts(*range, c.value), c.alerts);
        // The text is kept exactly as given, '@' included.
        EXPECT_EQ(range->text, c.range);
    }
}

TEST(Range, RefusesWhatIsNoRange) {
    // Each entry breaks a different rule: "20:10" has its start above its end, "10:~" puts '~'
    // where only the start takes it, "1e3" and "0x10" use forms ParseNumber refuses, and " 10" has
    // whitespace.
    for (const char* bad : {"", "@", "~", ":", ":10", "~:~", "10:~", "20:10", "@20:10", "abc", "1e3", "0x10", "10s",
                            " 10", "10 ", "1,5", "inf", "nan", "--1", "1.2.3", "10::20", "@@10", "10:20:30", ".", "-"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseRange(bad).has_value());
    }
}

}  // namespace
}  // namespace plugin
