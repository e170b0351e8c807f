/*
 * Tests the settings-file lookup and its helpers, first against fixed inputs and then against
 * random files. Lookup runs FindIniEntry on a string stream and copies the four shared result
 * globals into a Found, so each check compares one value. Every call overwrites those globals, so
 * a Found has to be taken before the next lookup. Table tests pin FindCharPos, CopyPart and
 * ReadNumber. The FindIniEntry tests trace how head and entry lines split, which records stop a
 * lookup, and how CRs, the byte 1A, NUL bytes and long lines are read. The property tests check
 * that random files give equal results after changes that must not matter.
 */
#include "ini/ini_file.h"

#include <algorithm>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// A snapshot of the four results, compared field by field so that one EXPECT_EQ reports every
// field of a failed lookup.
struct Found {
    int32_t number;
    std::string head;
    std::string key;
    std::string value;
    bool operator==(const Found& o) const {
        return number == o.number && head == o.head && key == o.key && value == o.value;
    }
};

// Lets gtest print a Found when a comparison fails; the strings are quoted so that empty fields
// and line feeds can be seen.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.number << ", '" << f.head << "', '" << f.key << "', '" << f.value << "'}";
}

// The stream is built anew for each call, so every lookup reads text from its first byte.
Found Lookup(const std::string& text, const std::string& head, const std::string& key, int32_t number) {
    std::istringstream in(text);
    FindIniEntry(head, key, number, in);
    return {EntryNumber, EntryHead, EntryKey, EntryValue};
}

// As the settings stage asks: empty head text, number 0, one key.
std::string Value(const std::string& text, const std::string& key) {
    // The empty head and the number 0 are tests too. A record whose head field is empty, or whose
    // entry number reads as 0, matches before any key does, as the tests below show.
    return Lookup(text, "", key, 0).value;
}

// What a lookup without a match leaves: number 0 and three empty strings.
const Found kNothing{0, "", "", ""};

// With "a;b;c", n=1 gives 1, the second separator; n=3 asks for more separators than the two
// present and gives the last one, 3. With ";", n=2 gives 0.
TEST(FindCharPos, FindsTheNthOrTheLastOccurrence) {
    struct {
        const char* line;
        int n;
        int pos;
    } cases[] = {{"a;b;c", 1, 1}, {"a;b;c", 2, 3}, {"a;b;c", 3, 3}, {";", 2, 0}, {"abc", 1, -1}, {"", 1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(FindCharPos(c.line, ';', c.n), c.pos) << c.line << " n=" << c.n;
}

// On "abcdef\n", seven characters: start 1 with length 0 copies to the end, line feed included;
// start 4 with length 10 is cut at the end; start 7 or 8 lies at or past the end and gives "".
// Target starts as "old" each time to show that it is replaced, not appended to.
TEST(CopyPart, ZeroMeansTheRestAndNegativeMeansNothing) {
    struct {
        int start;
        int length;
        const char* part;
    } cases[] = {{1, 2, "bc"}, {1, 0, "bcdef\n"}, {0, -1, ""}, {4, 10, "ef\n"}, {7, 0, ""}, {8, 1, ""}};
    for (const auto& c : cases) {
        std::string target = "old";
        CopyPart("abcdef\n", c.start, c.length, target);
        EXPECT_EQ(target, c.part) << c.start << "," << c.length;
    }
}

// Values wrap modulo 2^32: 2147483648 becomes INT32_MIN, -2147483649 becomes 2147483647, and
// 4294967297 = 2^32 + 1 gives 1. A blank after the sign, or a second sign, ends the number before
// any digit, so the result is 0.
TEST(ReadNumber, FollowsTheAtolRuleIn32Bits) {
    struct {
        const char* text;
        int32_t number;
    } cases[] = {
        {"", 0},
        {"12", 12},
        {"-12", -12},
        {"+7", 7},
        {" \t\n\v\f\r7", 7},
        {"- 7", 0},
        {"+-7", 0},
        {"word", 0},
        {"12abc", 12},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},
        {"-2147483649", 2147483647},
        {"4294967297", 1},
        {"99999999999999999999", 1661992959},  // 10^20 - 1 modulo 2^32
        {"000000000000000000042", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadNumber(c.text), c.number) << "'" << c.text << "'";
}

// With fewer than two separators the head field is empty. That equals the empty head text, so the
// first record is returned with its own entry fields. In "x;;y" the empty field between adjacent
// separators comes out as the rest of the line, ";y\n".
TEST(FindIniEntry, HeadLinesWithFewerThanTwoSeparatorsStopTheLookup) {
    struct {
        const char* headLine;
        const char* field;
        bool stops;
    } cases[] = {
        {"Settings\n", "", true},
        {"\n", "", true},
        {"x;y\n", "", true},
        {"x;h;y\n", "h", false},
        {"x;;y\n", ";y\n", false},
    };
    for (const auto& c : cases) {
        // The entry line's number 5 and key OTHER match neither 0 nor LOGIN, so only the head
        // field can decide.
        std::string text = std::string(c.headLine) + "5;OTHER;v\n";
        Found f = Lookup(text, "", "LOGIN", 0);
        if (c.stops) {
            EXPECT_EQ(f, (Found{5, c.field, "OTHER", "v"})) << c.headLine;
        } else {
            EXPECT_EQ(f, kNothing) << c.headLine;
            // A head text equal to the field finds it.
            EXPECT_EQ(Lookup(text, c.field, "LOGIN", 0).head, c.field);
        }
    }
}

// Every case follows the head line "x;h;y\n" and is looked up with head "h", so the first record
// always matches and its fields show how the entry line splits. With one separator the key is
// empty and the value is what follows it. The number 12345678901234 wraps to 12345678901234 - 2874
// * 2^32 = 1942892530. Each CR is dropped wherever it stands.
TEST(FindIniEntry, EntryLineFields) {
    struct {
        std::string entryLine;
        Found fields;  // head is always "h"
    } cases[] = {
        {"1;LOGIN;user1\n", {1, "h", "LOGIN", "user1"}},
        {"1;LOGIN;\n", {1, "h", "LOGIN", "\n"}},
        {"1;LOGIN;user1", {1, "h", "LOGIN", ""}},  // last line, no line feed
        {"1;LOGIN\n", {1, "h", "", "LOGIN"}},
        {"LOGIN\n", {0, "h", "", "LOGIN\n"}},
        {"\n", {0, "h", "", "\n"}},
        {";LOGIN;user1\n", {0, "h", "LOGIN", "user1"}},
        {"x;LOGIN;user1\n", {0, "h", "LOGIN", "user1"}},
        {"-0;LOGIN;user1\n", {0, "h", "LOGIN", "user1"}},
        {" +7;LOGIN;user1\n", {7, "h", "LOGIN", "user1"}},
        {"1;;user1\n", {1, "h", ";user1\n", "user1"}},
        {"1;LOGIN;a;b\n", {1, "h", "LOGIN", "a;b"}},
        {"1; LOGIN ;user1\n", {1, "h", " LOGIN ", "user1"}},
        {"1;login;user1\n", {1, "h", "login", "user1"}},
        {"1;LO\rGIN;us\rer1\r\n", {1, "h", "LOGIN", "user1"}},
        {"12345678901234;LOGIN;v\n", {1942892530, "h", "LOGIN", "v"}},
        // A NUL byte ends the text of its line.
        {std::string("1;LOGIN;us\0er1\n", 15), {1, "h", "LOGIN", ""}},
        {std::string("1;LO\0GIN;user1\n", 15), {1, "h", "", ""}},
        {std::string("\0" "1;LOGIN;user1\n", 15), {0, "h", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lookup("x;h;y\n" + c.entryLine, "h", "-", -1), c.fields) << "'" << c.entryLine << "'";
}

// Each entry here reads as number 0, while its head "h1" differs from "". A lookup with number 0
// therefore stops at this first record and never reaches the PASS record behind it.
TEST(FindIniEntry, EntryLinesNumberedZeroStopEveryLookup) {
    for (const char* entry : {"LOGIN\n", "\n", ";LOGIN;user1\n", "x;KEY;v\n", "-0;K;v\n"}) {
        std::string text = std::string("1;h1;\n") + entry + "2;h2;\n2;PASS;secret\n";
        EXPECT_EQ(Lookup(text, "", "PASS", 0).number, 0) << entry;
        EXPECT_NE(Value(text, "PASS"), "secret") << entry;
    }
}

// Four CRLF records; the value "p;w d" shows that a value is everything after the second
// separator.
const char kWorkedExample[] =
    "1;sa;\r\n1;LOGIN;user1\r\n2;sb;\r\n2;PASS;p;w d\r\n3;sc;\r\n3;DATABASE;base1\r\n4;sd;\r\n4;DB_SYSTEM;sys1\r\n";

TEST(FindIniEntry, WorkedExample) {
    EXPECT_EQ(Lookup(kWorkedExample, "", "LOGIN", 0), (Found{1, "sa", "LOGIN", "user1"}));
    EXPECT_EQ(Value(kWorkedExample, "PASS"), "p;w d");
    EXPECT_EQ(Value(kWorkedExample, "DATABASE"), "base1");
    EXPECT_EQ(Value(kWorkedExample, "DB_SYSTEM"), "sys1");

    // settingsFirst turns the first head line into one without separators, whose empty field
    // matches the empty head text. zeroFirst replaces character 7, the "1" that begins "1;LOGIN",
    // with "0". Either way the first record matches every key.
    std::string settingsFirst = std::string(kWorkedExample).replace(0, 5, "Settings");
    std::string zeroFirst = std::string(kWorkedExample).replace(7, 1, "0");
    for (const std::string& text : {settingsFirst, zeroFirst})
        for (const char* key : {"LOGIN", "PASS", "DATABASE", "DB_SYSTEM"})
            EXPECT_EQ(Value(text, key), "user1") << text;
}

// lf drops every CR. crs wraps each remaining character in CRs, one before it and two after. Both
// must give the results of the original text.
TEST(FindIniEntry, LineEndsAndCarriageReturnsDoNotMatter) {
    std::string lf = kWorkedExample;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    std::string crs;
    for (char c : lf)
        crs += std::string("\r") + c + "\r\r";
    for (const char* key : {"LOGIN", "PASS", "DATABASE", "DB_SYSTEM", "NONE"}) {
        EXPECT_EQ(Lookup(lf, "", key, 0), Lookup(kWorkedExample, "", key, 0)) << key;
        EXPECT_EQ(Lookup(crs, "", key, 0), Lookup(kWorkedExample, "", key, 0)) << key;
    }
}

// Reading stops at 1A, so the PASS record after it is never seen and the results are cleared.
TEST(FindIniEntry, Byte1AEndsTheData) {
    std::string text = std::string("1;sa;\n1;LOGIN;user1\n\x1a") + "2;sb;\n2;PASS;pw\n";
    EXPECT_EQ(Value(text, "LOGIN"), "user1");
    EXPECT_EQ(Lookup(text, "", "PASS", 0), kNothing);
    // Inside a line it cuts the line there.
    EXPECT_EQ(Lookup("1;sa;\n1;LOGIN;us\x1a" "er1\n", "", "LOGIN", 0), (Found{1, "sa", "LOGIN", ""}));
}

TEST(FindIniEntry, RecordsThatAreNotWhole) {
    EXPECT_EQ(Lookup("", "", "LOGIN", 0), kNothing);
    EXPECT_EQ(Lookup("Settings\n", "", "LOGIN", 0), kNothing);
    // The last line of an odd file has no partner and is never examined.
    EXPECT_EQ(Lookup("1;sa;\n1;OTHER;v\n0;LOGIN;user1\n", "", "LOGIN", 0), kNothing);
    // Without a match the results are cleared after the whole file.
    EXPECT_EQ(Lookup(kWorkedExample, "", "NONE", 0), kNothing);
}

// A record matches when its head, its key or its number matches, and records are tried in file
// order. Head "sc" with number 2 therefore finds record 2 before record 3.
TEST(FindIniEntry, TheFirstMatchWinsAndTestsAreNotCombined) {
    std::string text = "1;sa;\n1;LOGIN;first\n2;sb;\n2;LOGIN;second\n3;sc;\n3;OTHER;third\n";
    EXPECT_EQ(Value(text, "LOGIN"), "first");
    EXPECT_EQ(Lookup(text, "sc", "-", -1).value, "third");   // head alone
    EXPECT_EQ(Lookup(text, "-", "-", 2).value, "second");    // number alone
    EXPECT_EQ(Lookup(text, "sc", "-", 2).value, "second");   // whichever record comes first
}

TEST(FindIniEntry, LongLinesAreCutAndTheRestIsTheNextLine) {
    // A head line of 199 characters before its line feed: the line feed alone
    // becomes the entry line, whose number 0 stops the lookup.
    std::string longHead = "x;h;" + std::string(195, 'a') + "\n";
    EXPECT_EQ(Lookup(longHead + "1;LOGIN;user1\n", "", "LOGIN", 0), (Found{0, "h", "", "\n"}));
    // One character less and the record is whole.
    std::string head198 = "x;h;" + std::string(194, 'a') + "\n";
    EXPECT_EQ(Value(head198 + "1;LOGIN;user1\n", "LOGIN"), "user1");

    // An entry line cut after 399 characters has no line feed, so its value
    // is empty; its rest is read as the next head line.
    std::string longEntry = "1;LONG;" + std::string(392, 'v');
    // The records after the cut one still pair up: h2 with PASS, h3 with DATABASE.
    std::string text = "x;h1;\n" + longEntry + "x;h2;\n" + "2;PASS;pw\n" + "x;h3;\n3;DATABASE;d\n";
    EXPECT_EQ(Lookup(text, "", "LONG", 0), (Found{1, "h1", "LONG", ""}));
    EXPECT_EQ(Value(text, "PASS"), "pw");
    EXPECT_EQ(Value(text, "DATABASE"), "d");
}

// The limits apply to whole lines, not to fields. A 390-character value fills a 399-character
// entry line, a 300-character key fits in one, and a 190-character head field fits in a
// 194-character head line.
TEST(FindIniEntry, LongKeysAndValuesStayWhole) {
    std::string value(390, 'v');
    EXPECT_EQ(Value("x;h;\n1;LOGIN;" + value + "\n", "LOGIN"), value);
    std::string key(300, 'k');
    EXPECT_EQ(Value("x;h;\n1;" + key + ";v\n", key), "v");
    std::string field(190, 'f');
    EXPECT_EQ(Lookup("x;" + field + ";\n1;K;v\n", field, "-", -1).value, "v");
}

// The path overload, on a file that does not open, clears what the earlier lookup left, as a
// lookup without a match does.
TEST(FindIniEntry, AFileThatDoesNotOpenClearsTheResults) {
    Lookup(kWorkedExample, "", "LOGIN", 0);
    ASSERT_EQ(EntryValue, "user1");
    FindIniEntry("", "LOGIN", 0, std::string("/nonexistent/settings.ini"));
    EXPECT_EQ((Found{EntryNumber, EntryHead, EntryKey, EntryValue}), kNothing);
}

}  // namespace

namespace {

// Random settings-like files from a small alphabet, so that separators, line
// ends, CRs and keys meet often.
std::vector<std::string> RandomFiles() {
    // A fixed seed, so every run tests the same 400 files.
    std::mt19937 random(20261215);
    // Separators and line feeds appear several times, so they come up more often than other
    // characters.
    const std::string alphabet = ";;;\n\n\r01 -aLOGINPASx";
    std::vector<std::string> files;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        int length = static_cast<int>(random() % 120);
        for (int j = 0; j < length; ++j)
            text += alphabet[random() % alphabet.size()];
        // About one file in four gets a LOGIN record after a line feed that ends its random text.
        if (random() % 4 == 0)
            text += "\n1;h;\n1;LOGIN;found\n";
        files.push_back(text);
    }
    return files;
}

const char* const kKeys[] = {"LOGIN", "PASS", "", "x"};

TEST(FindIniEntryProperties, CarriageReturnsAnywhereChangeNothing) {
    std::mt19937 random(7);
    for (const std::string& text : RandomFiles()) {
        std::string withCr;
        for (char c : text) {
            // A CR goes before about one character in three.
            if (random() % 3 == 0)
                withCr += '\r';
            withCr += c;
        }
        for (const char* key : kKeys)
            EXPECT_EQ(Lookup(withCr, "", key, 0), Lookup(text, "", key, 0)) << text;
    }
}

TEST(FindIniEntryProperties, BytesAfter1AChangeNothing) {
    for (const std::string& text : RandomFiles()) {
        // After the 1A comes a record that would match PASS, along with more lines; none of it may
        // change a result.
        std::string ended = text + "\x1a" + "\n1;h;\n1;PASS;after\n;;\n";
        for (const char* key : kKeys)
            EXPECT_EQ(Lookup(ended, "", key, 0), Lookup(text, "", key, 0)) << text;
    }
}

// CRs are removed, then every line feed is given one CR. Head "h" and number 5 are tested as well
// as the key.
TEST(FindIniEntryProperties, CrLfAndLfLineEndsGiveTheSameResults) {
    for (const std::string& text : RandomFiles()) {
        std::string lf;
        for (char c : text)
            if (c != '\r')
                lf += c;
        std::string crlf;
        for (char c : lf)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (const char* key : kKeys)
            EXPECT_EQ(Lookup(crlf, "h", key, 5), Lookup(lf, "h", key, 5)) << text;
    }
}

}  // namespace
