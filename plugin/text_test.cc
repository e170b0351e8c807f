/*
 * Checks the three text functions against tables of inputs and expected outputs, tracing each case
 * by its name or text so that a failure shows which one. The byte-string test runs CleanText over
 * many byte pairs and relies on cleaned text coming back unchanged.
 */
#include "plugin/text.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

// Covers rounding across the decimal point, values under half a microsecond giving "0", large
// values with no exponent, and a negative value that rounds to zero.
TEST(FormatSeconds, FixedWithAtMostSixDecimals) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0"},
        {10, "10"},
        {0.5, "0.5"},
        {0.0123456, "0.012346"},
        {0.0000004, "0"},
        {1e-7, "0"},
        {0.000012, "0.000012"},
        {2.9999999, "3"},
        {86400, "86400"},
        {123456789.25, "123456789.25"},
        {1e12, "1000000000000"},
        {-1.5, "-1.5"},
        {-0.0000001, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatSeconds(c.seconds), c.text);
    }
}

// Each rejected UTF-8 form (overlong, surrogate, above U+10FFFF, cut short) comes out byte by byte
// as Latin-1 characters.
TEST(CleanText, GivesValidUtf8ReadingStrayBytesAsLatin1) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ASCII stays", "[42S02] no such table\n", "[42S02] no such table\n"},
        {"CR LF becomes LF", "select 1\r\n[x]\r\n", "select 1\n[x]\n"},
        {"a lone CR goes", "a\rb", "ab"},
        {"a bar would start perfdata", "a|b||", "a/b//"},
        {"NUL goes", std::string("a\0b", 3), "ab"},
        {"valid UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"Latin-1 e acute", "caf\xE9", "caf\xC3\xA9"},
        {"Latin-1 a umlaut and sharp s", "\xE4\xDF", "\xC3\xA4\xC3\x9F"},
        {"a stray continuation byte", "\x80", "\xC2\x80"},
        {"0xFF", "\xFF", "\xC3\xBF"},
        {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"cut at the end", "a\xE2\x82", "a\xC3\xA2\xC2\x82"},
        {"cut before ASCII", "\xC3(", "\xC3\x83("},
        {"Latin-1 bytes next to valid UTF-8", "\xE9\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CleanText(c.in), c.out);
    }
}

TEST(CleanText, EveryByteStringComesOutValid) {
    // Cleaning valid text changes nothing, so a second pass must be a no-op.
    std::string all;
    // Each of the 256 bytes is followed by a NUL, a letter, continuation bytes at the ends of
    // their ranges and lead bytes of every length, so every lead byte meets both valid and invalid
    // followers.
    for (int a = 0; a < 256; ++a)
        for (int b : {0x00, 0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC3, 0xE2, 0xF0})
            all += {static_cast<char>(a), static_cast<char>(b)};
    std::string once = CleanText(all);
    // A second pass would rewrite any invalid byte, '|', CR or NUL, so equality shows that the
    // first pass left valid UTF-8.
    EXPECT_EQ(CleanText(once), once);
    // The explicit length keeps the NUL in the searched set.
    EXPECT_EQ(once.find_first_of(std::string("\r|\0", 3)), std::string::npos);
}

TEST(QuoteArgument, SurvivesTheWindowsCommandLineParser) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"qv.ini", "qv.ini"},
        {"C:\\QV\\QV.INI", "C:\\QV\\QV.INI"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\Program Files\\QV\\", "\"C:\\Program Files\\QV\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
        {"/D", "/D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(QuoteArgument(c.in), c.out);
    }
}

}  // namespace
}  // namespace plugin
