// The probe through the real PostgreSQL and MariaDB drivers, against the
// servers of scripts/testdb.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tool.h"

namespace {

using namespace tool;

Settings Odd(Settings s) {
    s.user = Env("QV_ODD_USER");
    s.password = Env("QV_ODD_PASS");
    return s;
}

Settings WithUser(Settings s, const std::string& user, const std::string& password) {
    s.user = user;
    s.password = password;
    return s;
}

TEST_F(ServerSource, PostgreSQL) {
    Settings access = Pg();
    access.system = "ACCESS";
    std::vector<ProbeCase> cases = {
        {"success", Pg(), 100, "Check DB-Connect OK (Value: 3)\n", ""},
        {"empty table", Pg("QV_PG_EMPTY"), 100, "Check DB-Connect OK (Value: 0)\n", ""},
        {"missing table", Pg("QV_PG_NOTABLE"), 23, OpenFailure(Pg()), "does not exist"},
        {"no rights on the table", WithUser(Pg(), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS")), 23,
         OpenFailure(Pg()), "permission denied"},
        {"ACCESS is unqualified", access, 23, OpenFailure(access), "does not exist"},
        {"wrong password", WithUser(Pg(), Env("QV_USER"), "Wrong-pw-1"), 99, kConnectFailure,
         "password authentication failed"},
        {"server not running", Pg("QV_PG_DOWN"), 99, kConnectFailure, "]"},
        {"credentials with ; = { } and blanks", Odd(Pg()), 100, "Check DB-Connect OK (Value: 3)\n", ""},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckProbe(c, Run({WriteSettings(c.settings)}));
    }
}

TEST_F(ServerSource, MariaDB) {
    // With ACCESS the unqualified table is the one in the source's database.
    Settings empty = Maria("QV_MARIA_EMPTY");
    empty.system = "ACCESS";
    Settings notable = Maria("QV_MARIA_NOTABLE");
    notable.system = "ACCESS";
    std::vector<ProbeCase> cases = {
        {"success", Maria(), 100, "Check DB-Connect OK (Value: 3)\n", ""},
        {"empty table", empty, 100, "Check DB-Connect OK (Value: 0)\n", ""},
        {"missing table", notable, 23, OpenFailure(notable), "doesn't exist"},
        {"no rights on the table", WithUser(Maria("QV_MARIA_NODB"), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS")),
         23, OpenFailure(Maria()), "denied"},
        // MariaDB checks the rights on the source's own database at log-in.
        {"no rights on the source's database", WithUser(Maria(), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS")),
         99, kConnectFailure, "Access denied"},
        {"wrong password", WithUser(Maria(), Env("QV_USER"), "Wrong-pw-1"), 99, kConnectFailure, "Access denied"},
        {"server not running", Maria("QV_MARIA_DOWN"), 99, kConnectFailure, "]"},
        {"credentials with ; = { } and blanks", Odd(Maria()), 100, "Check DB-Connect OK (Value: 3)\n", ""},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckProbe(c, Run({WriteSettings(c.settings)}));
    }
}

TEST_F(ServerSource, DebugTraceOfASuccessIsWholeAndPausesNineTimes) {
    for (const Settings& s : {Pg(), Maria()}) {
        SCOPED_TRACE(s.database);
        RunResult r = Run({WriteSettings(s), "/D"});
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(DebugHead(s) + "  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n"));
        EXPECT_GE(r.seconds, 0.9);
    }
}

// With standard output closed, the first socket a driver opens would get
// descriptor 1, and the trace would be written into the server's protocol.
TEST_F(ServerSource, AClosedStandardOutputIsNoSocketsPlace) {
    if (Launched())
        GTEST_SKIP() << "the launcher owns the tool's standard output";
    for (const Settings& s : {Pg(), Maria()}) {
        SCOPED_TRACE(s.database);
        RunResult r = RunProcess(ToolCommand()[0], Argv({WriteSettings(s), "/D"}), dir_, {}, 60, Stdout::Closed);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

namespace {

using namespace tool;

// A wrong password that is a part of the user's name, or one of the
// driver's own words: a mask over it alone, beside DbUsr = 'qvuser', would
// give it away ("q********r"). The driver's text is withheld whole.
TEST_F(ServerSource, ADriversTextThatHoldsThePasswordIsWithheldWhole) {
    const std::string user = Env("QV_USER");
    ASSERT_GE(user.size(), 6u);
    const std::string inside = user.substr(1, user.size() - 2);
    struct {
        Settings settings;
        const char* state;
    } cases[] = {
        {{user, inside, "QV_PG", "POSTGRES"}, "08001"},
        {{user, "user", "QV_PG", "POSTGRES"}, "08001"},
        {{user, "authentication", "QV_PG", "POSTGRES"}, "08001"},
        {{user, inside, "QV_MARIA", "MYSQL"}, "28000"},
        {{user, "user", "QV_MARIA", "MYSQL"}, "28000"},
        {{user, "Access", "QV_MARIA", "MYSQL"}, "28000"},
    };
    for (const auto& c : cases) {
        const Settings& s = c.settings;
        SCOPED_TRACE(s.database + " " + s.password);
        // Not among the secrets the run checks for: the value lines show the
        // user's name, which holds the first of these passwords.
        Write("qv.ini", SettingsText(s));
        RunResult r = Run({"qv.ini"});
        EXPECT_EQ(r.exitCode, 99);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + kConnectFailure + c.state +
                               "] ******** (withheld: the text contains the password)\n\n"));
    }
}

}  // namespace
