#include "plugin/trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <vector>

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
    EXPECT_DOUBLE_EQ(TracePauses().Seconds(kTrace, 0), 0.9);
    EXPECT_DOUBLE_EQ(TracePauses().Seconds(WithCrLf(kTrace), 0), 0.9);
    EXPECT_DOUBLE_EQ(TracePauses().Seconds("", 0), 0);
}

TEST(TracePauses, CountsAsTheOutputGrowsAByteAtATime) {
    for (const std::string& text : {kTrace, WithCrLf(kTrace)}) {
        TracePauses pauses;
        double last = 0;
        std::string output;
        for (char c : text) {
            output += c;
            double seconds = pauses.Seconds(output, 0);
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
        EXPECT_DOUBLE_EQ(TracePauses().Seconds(c.output, 0), c.seconds);
    }
}

// The lines of a run whose sleeps each end late, as on a loaded machine:
// each line comes at the time given, in seconds.
double Timed(TracePauses& pauses, const std::vector<std::pair<std::string, double>>& lines) {
    std::string output;
    double seconds = 0;
    for (const auto& [line, at] : lines) {
        output += line + "\n";
        double now = pauses.Seconds(output, at);
        EXPECT_GE(now, seconds) << line;
        seconds = now;
    }
    return seconds;
}

TEST(TracePauses, APauseThatEndsLateIsTakenOutAsItHappened) {
    // Every sleep takes 0.15 s; the database's work takes 0.02 s after
    // each of the last four.
    TracePauses late;
    double seconds = Timed(late, {{"Str GetSQL", 0.0},
                                  {"Str ReadFirst", 0.0},
                                  {"  >>>>> Temp-SQL-Statemant <<<<<", 0.15},
                                  {"  'select count(*) from qvs112mnd'", 0.15},
                                  {"  Datenbank Close", 0.30},
                                  {"  Datenbank SQL-Clear", 0.45},
                                  {"  Datenbank AddSql", 0.60},
                                  {"  Datenbank Prepare", 0.75},
                                  {"  Datenbank Open", 0.92},
                                  {"  Datenbank FindFirst", 1.09},
                                  {"End ReadFirst", 1.26},
                                  {"Check DB-Connect OK (Value: 3)", 1.43}});
    // 0.15 for each: what is left is the work, 4 x 0.02.
    EXPECT_NEAR(seconds, 9 * 0.15, 1e-9);
    EXPECT_NEAR(1.43 - seconds, 0.08, 1e-9);

    // Work that takes long is no pause: the four after which the database
    // works are taken as 0.1 s and the lateness of the others, 0.05 s.
    TracePauses slow;
    seconds = Timed(slow, {{"Str ReadFirst", 0.0},
                           {"  >>>>> Temp-SQL-Statemant <<<<<", 0.15},
                           {"  'x'", 0.15},
                           {"  Datenbank Close", 0.30},
                           {"  Datenbank SQL-Clear", 0.45},
                           {"  Datenbank AddSql", 0.60},
                           {"  Datenbank Prepare", 0.75},
                           {"  Datenbank Open", 1.75},
                           {"  Datenbank FindFirst", 2.75},
                           {"End ReadFirst", 3.75},
                           {"Check DB-Connect OK (Value: 3)", 4.75}});
    EXPECT_NEAR(seconds, 9 * 0.15, 1e-9);

    // However late a sleep ends, a pause counts for no more than 0.2 s.
    TracePauses stuck;
    seconds = Timed(stuck, {{"Str ReadFirst", 0.0}, {"  >>>>> Temp-SQL-Statemant <<<<<", 5.0}});
    EXPECT_NEAR(seconds, TracePauses::kLongestPause + 0.1, 1e-9);
}

}  // namespace
}  // namespace plugin
