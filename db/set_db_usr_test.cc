/*
 * Tests RewriteParams alone on plain string lists, with no connection or settings file: which
 * lines it rewrites and that values go in verbatim.
 */
#include "db/set_db_usr.h"

#include <gtest/gtest.h>

namespace {

// Runs RewriteParams with the fixed values usr, pwd and dsn over a list built from lines and
// returns the result.
std::vector<std::string> Rewrite(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    RewriteParams(list, "usr", "pwd", "dsn");
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i)
        result.push_back(list.Strings(i));
    return result;
}

// The match is case-sensitive and must begin at the first character with the whole prefix, "="
// included: "USER NAME =x" stays because of the blank before "=".
TEST(RewriteParams, ReplacesWholeLinesByExactPrefix) {
    struct {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
    } cases[] = {
        {"old values are dropped",
         {"USER NAME=old", "PASSWORD=old", "ODBC DSN=old"},
         {"USER NAME=usr", "PASSWORD=pwd", "ODBC DSN=dsn"}},
        {"near misses stay",
         {"user name=x", "USER NAME", " USER NAME=x", "PASSWORD", "ODBC DSN", "USER NAME =x", "ODBC-DSN=x"},
         {"user name=x", "USER NAME", " USER NAME=x", "PASSWORD", "ODBC DSN", "USER NAME =x", "ODBC-DSN=x"}},
        {"every line with a prefix is replaced",
         {"PASSWORD=a", "OTHER=1", "PASSWORD=b"},
         {"PASSWORD=pwd", "OTHER=1", "PASSWORD=pwd"}},
        {"no prefix, no new line", {"A=1", ""}, {"A=1", ""}},
        {"empty list", {}, {}},
        {"the prefix alone is enough", {"USER NAME=", "ODBC DSN="}, {"USER NAME=usr", "ODBC DSN=dsn"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rewrite(c.before), c.after) << c.name;
}

TEST(RewriteParams, ValuesGoInUnchanged) {
    TStringList list;
    list.Add("USER NAME=");
    list.Add("PASSWORD=");
    // Blanks, separators, a line feed and an empty value are appended as given, with no trimming
    // or quoting.
    RewriteParams(list, " a;b=c ", "\n", "");
    EXPECT_EQ(list.Strings(0), "USER NAME= a;b=c ");
    EXPECT_EQ(list.Strings(1), "PASSWORD=\n");
}

}  // namespace
