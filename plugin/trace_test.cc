#include "plugin/trace.h"

#include <gtest/gtest.h>

#include <regex>

namespace plugin {
namespace {

// A passing probe's /D text, as the tool prints it.
const std::string kTrace =
    "  prmIni  = 'qv.ini'\nStr SetDbUsr\n  DbUsr  = 'qvuser'\n  DbPwd  = '********'\n  DbName = 'QV'\n"
    "  DbSys  = 'POSTGRES'\nEnd SetDbUsr\nStr GetSQL\nStr ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n"
    "  'select count(*) from qvsystem.qvs112mnd'\n  Datenbank Close\n  Datenbank SQL-Clear\n  Datenbank AddSql\n"
    "  Datenbank Prepare\n  Datenbank Open\n  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n";

// As a Windows build prints it.
std::string WithCrLf(const std::string& text) {
    return std::regex_replace(text, std::regex("\n"), "\r\n");
}

TEST(TracePauses, NinePausesOfATenthInAPassingProbe) {
    EXPECT_DOUBLE_EQ(TracePauses().Seconds(kTrace), 0.9);
    EXPECT_DOUBLE_EQ(TracePauses().Seconds(WithCrLf(kTrace)), 0.9);
    EXPECT_DOUBLE_EQ(TracePauses().Seconds(""), 0);
}

TEST(TracePauses, CountsAsTheOutputGrowsAByteAtATime) {
    for (const std::string& text : {kTrace, WithCrLf(kTrace)}) {
        TracePauses pauses;
        double last = 0;
        std::string output;
        for (char c : text) {
            output += c;
            double seconds = pauses.Seconds(output);
            EXPECT_GE(seconds, last);
            // A pause counts from its whole line on, not from a part of it.
            if (output.size() >= 11 && output.compare(output.size() - 11, 11, "\nStr ReadFi") == 0) {
                EXPECT_EQ(seconds, 0);
            }
            last = seconds;
        }
        EXPECT_DOUBLE_EQ(last, 0.9);
    }
}

TEST(TracePauses, OnlyTheTracesOwnLinesInTheirOrder) {
    struct Case {
        const char* name;
        std::string output;
        double seconds;
    } cases[] = {
        {"the open fails: seven, its failure's pause is there without -v too",
         "Str ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n  'x'\n  Datenbank Close\n  Datenbank SQL-Clear\n"
         "  Datenbank AddSql\n  Datenbank Prepare\n  Datenbank Open\nException bei Datenbank Open\nx\r\n"
         "[42P01] gone\n\n  Exception bei Datenbank Open\n",
         0.7},
        {"no trace: a run without -v", "  DbUsr  = 'u'\nCheck DB-Connect OK (Value: 3)\n", 0},
        {"a driver's message that reads like trace lines, twice and out of order",
         "Str ReadFirst\n  Datenbank Open\n  Datenbank Open\nEnd ReadFirst\nStr ReadFirst\n", 0.1},
        {"a line that only begins like one", "Str ReadFirst and more\n  Datenbank Close \n", 0},
        {"the last line without its end", "Str ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(TracePauses().Seconds(c.output), c.seconds);
    }
}

}  // namespace
}  // namespace plugin
