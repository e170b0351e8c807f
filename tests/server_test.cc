// The probe through the real PostgreSQL and MariaDB drivers, against the
// servers of scripts/testdb.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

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
        {"wrong password", WithUser(Pg(), Env("QV_USER"), FreshSecret("Wrong-pw-")), 99, kConnectFailure,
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
        {"no rights on the source's database", WithUser(Maria(), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS")), 99,
         kConnectFailure, "Access denied"},
        {"wrong password", WithUser(Maria(), Env("QV_USER"), FreshSecret("Wrong-pw-")), 99, kConnectFailure,
         "Access denied"},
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
        EXPECT_EQ(r.out,
                  Lines(DebugHead(s) + "  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n"));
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
    // that grows faster than the number of sections: 28,000 keep it in
    // SQLConnect, before the driver is loaded, for seconds, and still stay
    // below the 1 MiB that the tool takes of a configuration file.
    for (int i = 0; i < 28000; ++i)
        ini << odbc_config::Section("F" + std::to_string(i), {{"Driver", "NV PostgreSQL"}});
    ini.close();
    ASSERT_LT(fs::file_size(odbc + "/odbc.ini"), 1u << 20);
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

namespace {

using namespace tool;

// Data sources on the real PostgreSQL and MariaDB drivers, in an ODBC
// configuration of the test's own, with the servers of scripts/testdb.
class OwnServerConfiguration : public ServerSource {
protected:
    void SetUp() override {
        ServerSource::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        odbc_ = UseOwnOdbcConfiguration();
    }

    // The library scripts/testdb registered for a driver of its own.
    static std::string InstalledLibrary(const std::string& driver) {
        std::ifstream in(Env("ODBCSYSINI") + "/odbcinst.ini");
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[')
                inside = line == "[" + driver + "]";
            else if (inside && line.rfind("Driver = ", 0) == 0)
                return line.substr(std::strlen("Driver = "));
        }
        return std::string();
    }

    // The test servers' sources, on another driver section.
    static std::string PgSource(const std::string& name, const std::string& driver, const char* database) {
        return odbc_config::PgSource(name, std::stoi(Env("NORVALIX_PG_PORT")), database, {{"Driver", driver}});
    }

    static std::string MariaSource(const std::string& name, const std::string& driver) {
        return odbc_config::MariaSource(name, std::stoi(Env("NORVALIX_MARIA_PORT")), "qvsystem",
                                        {{"Driver", driver}, {"CONN_TIMEOUT", "5"}});
    }

    // A driver section; psqlODBC reads its log settings there too.
    static std::string Driver(const std::string& name, const std::string& library) {
        return odbc_config::Driver(name, library, {{"CommLog", "0"}, {"Debug", "0"}});
    }

    std::string odbc_;
};

// A hard link or a copy of psqlodbca.so or libmaodbc.so under another name
// is that driver, whatever name it gives itself: isql connects with it, and
// so must the tool.
TEST_F(OwnServerConfiguration, AHardLinkOrACopyOfARealDriverIsThatDriver) {
    if (Launched())
        GTEST_SKIP() << "under wine the driver is the host's, which a Windows build knows only by the name it gives";
    std::string drivers;
    std::string sources;
    for (const char* kind : {"PostgreSQL", "MariaDB"}) {
        const std::string installed = fs::canonical(InstalledLibrary(std::string("NV ") + kind)).string();
        const std::string copy = odbc_ + "/nv-" + kind + "-copy.so";
        const std::string linked = odbc_ + "/nv-" + kind + "-linked.so";
        fs::copy_file(installed, copy);
        // Beside the installed driver where the file system allows, else
        // beside the copy.
        if (link(installed.c_str(), linked.c_str()) != 0) {
            ASSERT_EQ(errno, EXDEV) << std::strerror(errno);
            ASSERT_EQ(link(copy.c_str(), linked.c_str()), 0) << std::strerror(errno);
        }
        const std::string name = kind;
        drivers += Driver("NV " + name + " Linked", linked) + Driver("NV " + name + " Copy", copy);
        for (const char* how : {"Linked", "Copy"}) {
            const std::string source = std::string(name == "PostgreSQL" ? "QV_PG_" : "QV_MARIA_") + how;
            const std::string driver = "NV " + name + " " + how;
            sources += name == "PostgreSQL" ? PgSource(source, driver, "qvdb") : MariaSource(source, driver);
        }
    }
    WriteAt(odbc_ + "/odbcinst.ini", drivers);
    WriteAt(odbc_ + "/user.ini", sources);
    for (const Settings& s : {Pg("QV_PG_Linked"), Pg("QV_PG_Copy"), Maria("QV_MARIA_Linked"), Maria("QV_MARIA_Copy")}) {
        SCOPED_TRACE(s.database);
        RunResult r = Run({WriteSettings(s)});
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n"));
    }
}

// With ODBCSEARCH=ODBC_SYSTEM_DSN unixODBC does not see a source that is
// only in the user's file and connects through [Default]'s driver. psqlODBC
// then takes its built-in settings and libpq's PGHOST, PGPORT and PGDATABASE,
// which here lead to another database: a count of that database would be
// reported as a success of the source.
TEST_F(OwnServerConfiguration, ASourceTheDriverManagerCannotSeeIsNotFound) {
    WriteAt(odbc_ + "/odbcinst.ini", Driver("NV PostgreSQL", InstalledLibrary("NV PostgreSQL")));
    WriteAt(odbc_ + "/odbc.ini", odbc_config::Section("Default", {{"Driver", "NV PostgreSQL"}}));
    WriteAt(odbc_ + "/user.ini", PgSource("QV_PG_USER", "NV PostgreSQL", "qvdb"));
    const std::map<std::string, std::string> elsewhere = {
        {"PGHOST", "127.0.0.1"}, {"PGPORT", Env("NORVALIX_PG_PORT")}, {"PGDATABASE", "qvempty"}};
    struct {
        const char* search;
        std::string tail;
    } cases[] = {
        {"", "Check DB-Connect OK (Value: 3)\n"},
        {"ODBC_USER_DSN", "Check DB-Connect OK (Value: 3)\n"},
        {"ODBC_SYSTEM_DSN", kConnectFailure + "IM002] Data source name not found: 'QV_PG_USER'\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        std::map<std::string, std::string> env = elsewhere;
        env["ODBCSEARCH"] = c.search;
        Settings s = Pg("QV_PG_USER");
        RunResult r = RunWith({WriteSettings(s)}, env, 60);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
        EXPECT_EQ(r.exitCode, c.tail.rfind("Check", 0) == 0 ? 100 : 99);
    }
}

// A wrong password that is a part of the user's name, or one of the
// driver's own words: a mask over it alone, beside DbUsr = 'qvuser', would
// give it away ("q********r"). The driver's text is withheld whole, and so
// is the user's name where it holds the password.
TEST_F(ServerSource, ADriversTextThatHoldsThePasswordIsWithheldWhole) {
    const std::string user = Env("QV_USER");
    ASSERT_GE(user.size(), 6u);
    const std::string inside = user.substr(1, user.size() - 2);
    struct {
        Settings settings;
        const char* state;
    } cases[] = {
        {{user, inside, "QV_PG", "POSTGRES"}, "08001"},           {{user, "user", "QV_PG", "POSTGRES"}, "08001"},
        {{user, "authentication", "QV_PG", "POSTGRES"}, "08001"}, {{user, inside, "QV_MARIA", "MYSQL"}, "28000"},
        {{user, "user", "QV_MARIA", "MYSQL"}, "28000"},           {{user, "Access", "QV_MARIA", "MYSQL"}, "28000"},
    };
    for (const auto& c : cases) {
        const Settings& s = c.settings;
        SCOPED_TRACE(s.database + " " + s.password);
        // Each case's own password only: an earlier one stands in the
        // user's name that a later case shows.
        Write("qv.ini", SettingsText(s));
        RunResult r = Run({"qv.ini"});
        EXPECT_EQ(r.exitCode, 99);
        EXPECT_EQ(r.out.find(s.password), std::string::npos) << r.out;
        Settings shown = s;
        if (user.find(s.password) != std::string::npos)
            shown.user = "********";
        EXPECT_EQ(r.out, Lines(ValueLines(shown, false) + kConnectFailure + c.state +
                               "] ******** (withheld: the text contains the password)\n\n"));
    }
}

}  // namespace
