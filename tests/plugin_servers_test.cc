// The plugin against the PostgreSQL and MariaDB servers of scripts/testdb.
#include "tests/support/plugin_run.h"

namespace {

using namespace plugin_test;
using namespace tool;

// Against the servers and the ODBC configuration of scripts/testdb.
class PluginServersTest : public PluginTest {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASES();
        // The base fixture's SetUp runs before env_ is assigned here, so the ODBCINI set below is
        // the environment that every test of this class runs with.
        PluginTest::SetUp();
        // The environment's ODBCSYSINI, and its odbc.ini with the sources of
        // a server that does not run.
        env_ = {{"ODBCINI", OdbcIniWith(DownSources(closed_.port()))}};
    }

    // Its port() goes into the odbc.ini of the down sources in SetUp. As a member, it lives as
    // long as each test.
    ClosedPort closed_;

    static Settings Pg(const std::string& dsn = "QV_PG") { return {Env("QV_USER"), Env("QV_PASS"), dsn, "POSTGRES"}; }
    static Settings Maria(const std::string& dsn = "QV_MARIA") { return {Env("QV_USER"), Env("QV_PASS"), dsn, "MYSQL"}; }
    // Takes the Settings by value, so the caller's copy keeps its credentials. Only user and
    // password change, which lets one data source be tried with other accounts.
    static Settings With(Settings s, const std::string& user, const std::string& password) {
        s.user = user;
        s.password = password;
        return s;
    }
};

TEST_F(PluginServersTest, EachOutcomeOfPostgreSQLAndMariaDB) {
    Settings mariaNoTable = Maria("QV_MARIA_NOTABLE");
    // Only the system field changes; the data source stays MariaDB's, and the case still expects
    // MariaDB's 42S02 for the missing table.
    mariaNoTable.system = "ACCESS";
    Settings odd = With(Pg(), Env("QV_ODD_USER"), Env("QV_ODD_PASS"));
    struct Case {
        const char* name;
        Settings settings;
        std::string state;
        std::string summaryStart;
        std::string summaryPart;
    } cases[] = {
        {"pg", Pg(), "OK", "Check DB-Connect OK (Value: 3)", ""},
        {"pg empty", Pg("QV_PG_EMPTY"), "OK", "Check DB-Connect OK (Value: 0)", ""},
        {"pg odd credentials", odd, "OK", "Check DB-Connect OK (Value: 3)", ""},
        {"pg missing table", Pg("QV_PG_NOTABLE"), "CRITICAL", "probe statement failed (23): [42P01]", "does not exist"},
        {"pg no rights", With(Pg(), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS")), "CRITICAL",
         "probe statement failed (23): [42501]", "permission denied"},
        {"pg wrong password", With(Pg(), Env("QV_USER"), FreshSecret("Wrong-pw-")), "CRITICAL", "connection not opened (99): [",
         "password authentication failed"},
        {"pg down", Pg("QV_PG_DOWN"), "CRITICAL", "connection not opened (99): [", ""},
        {"maria", Maria(), "OK", "Check DB-Connect OK (Value: 3)", ""},
        {"maria missing table", mariaNoTable, "CRITICAL", "probe statement failed (23): [42S02]", "doesn't exist"},
        {"maria wrong password", With(Maria(), Env("QV_USER"), FreshSecret("Wrong-pw-")), "CRITICAL",
         "connection not opened (99): [", "Access denied"},
        {"maria down", Maria("QV_MARIA_DOWN"), "CRITICAL", "connection not opened (99): [", ""},
    };
    for (const Case& k : cases) {
        // Each case runs twice, without and with -v, and must give the same state, summary and
        // perfdata both times.
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (verbose ? " -v" : ""));
            std::vector<std::string> args = {"-f", WriteSettings(k.settings), "-w", "30", "-c", "40"};
            if (verbose)
                args.push_back("-v");
            Check c = Plugin(args);
            EXPECT_EQ(c.state, k.state);
            // When the summary is shorter than summaryStart, substr returns the whole summary, so
            // the check fails rather than throws.
            EXPECT_EQ(c.summary.substr(0, k.summaryStart.size()), k.summaryStart) << c.summary;
            // An empty summaryPart is found at position 0, so cases with "" only check the start
            // of the summary.
            EXPECT_NE(c.summary.find(k.summaryPart), std::string::npos) << c.summary;
            ExpectPerfdata(c, Perfdata("30", "40", "10"), ValuePerfdata(k.summaryStart));
            // The masked password line belongs to the trace, so it must appear exactly when -v is
            // given.
            EXPECT_EQ(c.longOutput.find("DbPwd  = '********'") != std::string::npos, verbose) << c.longOutput;
        }
    }
}

// An empty table can be an outage: -C 1: makes it CRITICAL, whatever the
// time; a table with rows stays OK, with or without the trace.
TEST_F(PluginServersTest, AnEmptyTableAlertsOnTheValue) {
    struct Case {
        std::string dsn;
        std::string state;
        std::string summary;
        std::string value;
    } cases[] = {
        {"QV_PG_EMPTY", "CRITICAL", "Check DB-Connect OK (Value: 0) but the value is 0 (-C 1:)", "value=0;;1:"},
        {"QV_PG", "OK", "Check DB-Connect OK (Value: 3)", "value=3;;1:"},
    };
    for (const Case& k : cases) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(k.dsn + (verbose ? " -v" : ""));
            // -C 1: with no -c, so the perfdata's critical field is empty. A value of 0 falls
            // outside 1: and is CRITICAL; 3 stays OK. Example: QV_PG_EMPTY gives "value=0;;1:".
            std::vector<std::string> args = {"-f", WriteSettings(Pg(k.dsn)), "-C", "1:", "-w", "30"};
            if (verbose)
                args.push_back("-v");
            Check c = Plugin(args);
            EXPECT_EQ(c.state, k.state);
            EXPECT_EQ(c.summary, k.summary);
            ExpectPerfdata(c, Perfdata("30", "", "10"), k.value);
        }
    }
}

TEST_F(PluginServersTest, TheVerboseTraceIsTheToolsWholeText) {
    Settings s = Pg("QV_PG_NOTABLE");
    std::string path = WriteSettings(s);
    // Runs the tool itself with /D in dir_, giving the text that the plugin's -v output must
    // reproduce.
    RunResult tool = RunProcess(NORVALIX_BINARY, {NORVALIX_BINARY, path, "/D"}, dir_);
    Check c = Plugin({"-f", path, "-v"});
    EXPECT_EQ(c.state, "CRITICAL");
    std::string expected;
    // Carriage returns are dropped and each '|' becomes '/'. For example, "a|b\r\n" becomes
    // "a/b\n".
    for (char ch : tool.out)
        if (ch != '\r')
            expected += ch == '|' ? '/' : ch;
    // Trailing newlines are stripped, so "x\n\n" becomes "x". One newline is then added back
    // before the comparison.
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    EXPECT_EQ(c.longOutput, expected + "\n");
}

}  // namespace
