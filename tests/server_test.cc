// The probe through the real PostgreSQL and MariaDB drivers, against the
// servers of scripts/testdb.
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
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

// Every outcome of the probe, in each way the driver may run the statement:
// a failure that the server reports reaches the caller with its SQLSTATE and
// the server's text, whichever call the driver reports it in.
TEST_F(ServerSource, PostgreSQL) {
    const std::string notFound = "ERROR: relation \"qvsystem.qvs112mnd\" does not exist";
    for (const auto& [way, entries] : kPgWays) {
        SCOPED_TRACE("QV_PG" + way);
        const auto pg = [&, way = way](const std::string& dsn) { return Pg(dsn + way); };
        Settings access = pg("QV_PG");
        access.system = "ACCESS";
        const Settings noRights = WithUser(pg("QV_PG"), Env("QV_NORIGHTS_USER"), Env("QV_NORIGHTS_PASS"));
        std::vector<ProbeCase> cases = {
            {"success", pg("QV_PG"), 100, "Check DB-Connect OK (Value: 3)\n", ""},
            {"empty table", pg("QV_PG_EMPTY"), 100, "Check DB-Connect OK (Value: 0)\n", ""},
            {"missing table", pg("QV_PG_NOTABLE"), 23, OpenFailure(Pg()), notFound, "42P01"},
            {"missing schema", pg("QV_PG_NOSCHEMA"), 23, OpenFailure(Pg()), notFound, "42P01"},
            {"no rights on the schema", noRights, 23, OpenFailure(Pg()), "ERROR: permission denied for schema qvsystem",
             "42501"},
            {"no rights on the table", WithUser(pg("QV_PG_EMPTY"), noRights.user, noRights.password), 23,
             OpenFailure(Pg()), "ERROR: permission denied for table qvs112mnd", "42501"},
            {"ACCESS is unqualified", access, 23, OpenFailure(access), "ERROR: relation \"qvs112mnd\" does not exist",
             "42P01"},
            {"wrong password", WithUser(pg("QV_PG"), Env("QV_USER"), FreshSecret("Wrong-pw-")), 99, kConnectFailure,
             "password authentication failed"},
            {"server not running", Pg("QV_PG_DOWN"), 99, kConnectFailure, "]"},
            {"credentials with ; = { } and blanks", Odd(pg("QV_PG")), 100, "Check DB-Connect OK (Value: 3)\n", ""},
        };
        for (const ProbeCase& c : cases) {
            SCOPED_TRACE(c.name);
            CheckProbe(c, Run({WriteSettings(c.settings)}));
        }
    }
}

TEST_F(ServerSource, MariaDB) {
    for (const auto& [way, entries] : kMariaWays) {
        SCOPED_TRACE("QV_MARIA" + way);
        const auto maria = [&, way = way](const std::string& dsn) { return Maria(dsn + way); };
        // With ACCESS the unqualified table is the one in the source's database.
        const auto access = [&](const std::string& dsn) {
            Settings s = maria(dsn);
            s.system = "ACCESS";
            return s;
        };
        const std::string noRightsUser = Env("QV_NORIGHTS_USER");
        const std::string noRightsPass = Env("QV_NORIGHTS_PASS");
        std::vector<ProbeCase> cases = {
            {"success", maria("QV_MARIA"), 100, "Check DB-Connect OK (Value: 3)\n", ""},
            {"empty table", access("QV_MARIA_EMPTY"), 100, "Check DB-Connect OK (Value: 0)\n", ""},
            {"missing table", access("QV_MARIA_NOTABLE"), 23, OpenFailure(access("QV_MARIA_NOTABLE")),
             "Table 'qvnotable.qvs112mnd' doesn't exist", "42S02"},
            // The schema of an unqualified table is the source's database.
            {"no database for an unqualified table", access("QV_MARIA_NODB"), 23, OpenFailure(access("QV_MARIA_NODB")),
             "No database selected", "3D000"},
            {"no rights on the table", WithUser(maria("QV_MARIA_NODB"), noRightsUser, noRightsPass), 23,
             OpenFailure(Maria()), "SELECT command denied to user", "42000"},
            // MariaDB checks the rights on the source's own database at log-in.
            {"no rights on the source's database", WithUser(maria("QV_MARIA"), noRightsUser, noRightsPass), 99,
             kConnectFailure, "Access denied"},
            {"wrong password", WithUser(maria("QV_MARIA"), Env("QV_USER"), FreshSecret("Wrong-pw-")), 99,
             kConnectFailure, "Access denied"},
            {"server not running", Maria("QV_MARIA_DOWN"), 99, kConnectFailure, "]"},
            {"credentials with ; = { } and blanks", Odd(maria("QV_MARIA")), 100, "Check DB-Connect OK (Value: 3)\n",
             ""},
        };
        for (const ProbeCase& c : cases) {
            SCOPED_TRACE(c.name);
            CheckProbe(c, Run({WriteSettings(c.settings)}));
        }
    }
}

// In every way of running the statement, the trace and its pauses are the
// same: nine steps of a success, and of a failed open its steps and the
// pause after the failure.
TEST_F(ServerSource, DebugTraceOfASuccessIsWholeAndPausesNineTimes) {
    std::vector<Settings> sources;
    for (const auto& [way, entries] : kPgWays)
        sources.push_back(Pg("QV_PG" + way));
    for (const auto& [way, entries] : kMariaWays)
        sources.push_back(Maria("QV_MARIA" + way));
    for (const Settings& s : sources) {
        SCOPED_TRACE(s.database);
        RunResult r = Run({WriteSettings(s), "/D"});
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out,
                  Lines(DebugHead(s) + "  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n"));
        EXPECT_GE(r.seconds, 0.9);
    }
}

TEST_F(ServerSource, DebugTraceOfAFailedOpenIsWholeAndPauses) {
    std::vector<Settings> sources;
    for (const auto& [way, entries] : kPgWays)
        sources.push_back(Pg("QV_PG_NOTABLE" + way));
    for (const auto& [way, entries] : kMariaWays) {
        Settings s = Maria("QV_MARIA_NOTABLE" + way);
        s.system = "ACCESS";
        sources.push_back(s);
    }
    for (const Settings& s : sources) {
        SCOPED_TRACE(s.database);
        RunResult r = Run({WriteSettings(s), "/D"});
        EXPECT_EQ(r.exitCode, 23);
        const std::string head = Lines(DebugHead(s) + "Exception bei Datenbank Open\n" + Statement(s) + "\r\n[");
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        const std::string end = Lines("\n\n  Exception bei Datenbank Open\n");
        ASSERT_GE(r.out.size(), end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
        // Seven traced steps and the pause after the failure.
        EXPECT_GE(r.seconds, 0.8);
    }
}

// The guide's example sources as the guide writes them, only their driver,
// server and port those of the test servers (and PostgreSQL's without TLS,
// which the package stage's PostgreSQL has): all of their settings together
// let the probe through.
TEST_F(ServerSource, TheGuidesExampleSourcesAsWritten) {
    std::ifstream in(NORVALIX_SOURCE_DIR "/docs/guide.md", std::ios::binary);
    const std::string readme(std::istreambuf_iterator<char>(in), {});
    const size_t file = readme.find("<!-- file odbc.ini.example -->");
    ASSERT_NE(file, std::string::npos);
    const size_t open = readme.find("```", file);
    const size_t close = readme.find("\n```", open + 3);
    ASSERT_NE(close, std::string::npos);
    const std::string example = readme.substr(open, close - open) + "\n";
    struct {
        const char* section;
        odbc_config::Entries ours;
        Settings settings;
    } cases[] = {
        {"QV_PG",
         {{"Driver", "NV PostgreSQL"},
          {"Servername", "127.0.0.1"},
          {"Port", Env("NORVALIX_PG_PORT")},
          {"SSLmode", "disable"}},
         Pg("QV_GUIDE")},
        {"QV_MARIA",
         {{"Driver", "NV MariaDB"}, {"SERVER", "127.0.0.1"}, {"PORT", Env("NORVALIX_MARIA_PORT")}},
         Maria("QV_GUIDE")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const size_t begin = example.find(std::string("\n[") + c.section + "]\n");
        ASSERT_NE(begin, std::string::npos) << example;
        const size_t body = example.find('\n', begin + 1) + 1;
        const size_t end = std::min(example.find("\n[", body), example.size());
        std::string lines;
        std::istringstream text(example.substr(body, end - body));
        for (std::string line; std::getline(text, line);)
            if (line.rfind("#", 0) != 0)
                lines += line + "\n";
        const std::string ini = OdbcIniWith(DownSources(closed_.port()) +
                                            odbc_config::Section("QV_GUIDE", odbc_config::FromLines(lines), c.ours));
        RunResult r = RunWith({WriteSettings(c.settings)}, {{"ODBCINI", ini}}, 60);
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(ValueLines(c.settings, false) + "Check DB-Connect OK (Value: 3)\n"));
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
