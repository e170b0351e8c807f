// The probe through the real PostgreSQL and MariaDB drivers, against the
// servers of scripts/testdb.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <thread>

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

// With a long odbc.ini the driver manager spends seconds in SQLConnect
// reading it before it loads the driver. A stop signal then must end the run
// by that signal: a cancel of the connection being opened made unixODBC
// follow the driver's function table that was not there yet (SIGSEGV). The
// driver manager's own trace says when SQLConnect has begun.
TEST_F(ServerSource, AStopSignalWhileTheDriverManagerConnectsEndsTheRunByIt) {
    if (Launched())
        GTEST_SKIP() << "POSIX signals of the Linux build";
    const std::string odbc = base_ + "/odbc";
    const std::string trace = base_ + "/trace.log";
    fs::create_directory(odbc);
    std::ifstream inst(Env("ODBCSYSINI") + "/odbcinst.ini", std::ios::binary);
    std::string drivers(std::istreambuf_iterator<char>(inst), {});
    const std::string off = "Trace = No\n";
    ASSERT_NE(drivers.find(off), std::string::npos) << drivers;
    drivers.replace(drivers.find(off), off.size(), "Trace = Yes\nTraceFile = " + trace + "\n");
    std::ofstream(odbc + "/odbcinst.ini", std::ios::binary) << drivers;
    std::ifstream in(Env("ODBCINI"), std::ios::binary);
    std::ofstream ini(odbc + "/odbc.ini", std::ios::binary);
    ini << in.rdbuf() << "\n";
    // unixODBC parses the whole file for every value it looks up, in a time
    // that grows faster than the file: 20,000 sections keep it in
    // SQLConnect, before the driver is loaded, for seconds.
    for (int i = 0; i < 20000; ++i)
        ini << "[QV_FILLER_" << i << "]\nDriver = NV PostgreSQL\nDescription = not used\n\n";
    ini.close();
    const std::map<std::string, std::string> env = {
        {"ODBCSYSINI", odbc}, {"ODBCINI", odbc + "/odbc.ini"}, {"TMPDIR", tmp_}};

    for (const Settings& s : {Pg(), Maria()}) {
        for (int sig : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(s.database + " " + std::to_string(sig));
            fs::remove(trace);
            const std::string path = WriteSettings(s);
            ChildProcess tool(ToolCommand()[0], Argv({path}), dir_, env);
            auto traced = [&] {
                std::ifstream log(trace, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(log), {});
            };
            for (int i = 0; i < 3000 && traced().find("[SQLConnect.c]") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(traced().find("[SQLConnect.c]"), std::string::npos) << "the connect never began";
            tool.Signal(sig);
            RunResult r = tool.Wait(30);
            EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode;
            EXPECT_EQ(r.out, Lines(ValueLines(s, false)));
            EXPECT_EQ(r.err, "");
            const std::string log = traced();
            // The premise: the signal came while SQLConnect ran.
            EXPECT_EQ(log.find("Exit:", log.find("[SQLConnect.c]")), std::string::npos) << log;
            EXPECT_EQ(log.find(s.password), std::string::npos) << "the driver manager's trace holds the password";
        }
    }
}

}  // namespace
