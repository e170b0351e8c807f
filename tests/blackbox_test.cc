// Runs the built tool as a process and compares what it prints, byte for
// byte, and its exit code. The data-source cases need the servers and the
// private ODBC configuration that scripts/testdb starts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/tool.h"

namespace {

using namespace tool;

// One row of the table: a label for SCOPED_TRACE, the arguments that follow the program path, and
// the exit code and whole output the run must give.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
};

// 98 is the code for no argument; every other row names a missing file and ends in 97. The trace
// header shows wherever an argument is exactly /D in either letter case, even one that is also
// taken as the path; '/DEBUG', '-D', 'D' and '/D ' are only paths.
TEST_F(Blackbox, CommandLineCases) {
    const std::vector<CommandLineCase> cases = {
        {"no argument", {}, 98, kHeader + "Falsche anzahl Parameter\n\n" + kUsage},
        {"/D alone is the settings path", {"/D"}, 97, "  prmIni  = '/D'\nStr SetDbUsr\n" + kNotFound},
        {"/d after the path", {"missing.ini", "/d"}, 97, "  prmIni  = 'missing.ini'\nStr SetDbUsr\n" + kNotFound},
        {"/D twice", {"/D", "/d"}, 97, "  prmIni  = '/D'\nStr SetDbUsr\n" + kNotFound},
        {"/DEBUG is a path", {"/DEBUG"}, 97, kNotFound},
        {"-D is a path", {"-D"}, 97, kNotFound},
        {"D is a path", {"D"}, 97, kNotFound},
        {"/D with a blank is a path", {"/D "}, 97, kNotFound},
        {"further arguments count for nothing", {"missing.ini", "x", "-d", "/DD"}, 97, kNotFound},
        {"empty path", {""}, 97, kNotFound},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, Lines(c.out));
    }
}

// Run's second argument is the program path: with "/d" there the trace is on, though no argument
// is the switch.
TEST_F(Blackbox, ProgramPathIsTestedForTheSwitchToo) {
    if (Launched())
        GTEST_SKIP() << "a launcher decides the program path";
    RunResult r = Run({"missing.ini"}, "/d");
    EXPECT_EQ(r.exitCode, 97);
    EXPECT_EQ(r.out, Lines("  prmIni  = 'missing.ini'\nStr SetDbUsr\n" + kNotFound));
}

// Each path names something other than a readable regular file, and each must end in 97 with the
// not-found text. A FIFO with no writer would block an open for reading, so the tool must refuse
// it without such an open.
TEST_F(Blackbox, PathsThatAreNoFileEndIn97) {
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    // Two links that name each other: resolving either fails with ELOOP, not with a missing file.
    fs::create_symlink("loop-b", dir_ + "/loop-a");
    fs::create_symlink("loop-a", dir_ + "/loop-b");
    fs::create_symlink("missing.ini", dir_ + "/dangling");
    std::vector<std::string> paths = {"missing.ini", "folder", "fifo", "loop-a", "dangling"};
    if (!Launched())
        paths.push_back("/dev/zero");  // a device: reading it would never end
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RunResult r = Run({path});
        EXPECT_EQ(r.exitCode, 97);
        EXPECT_EQ(r.out, Lines(kNotFound));
    }
}

// Each of the four keys is left out in turn, with and without /D: eight runs, each ending in 5
// after the value lines. A missing PASS clears no field of shown, so its expected lines are those
// of the full settings.
TEST_F(Blackbox, EachMissingSettingEndsIn5) {
    Settings s;
    for (const char* key : {"LOGIN", "PASS", "DATABASE", "DB_SYSTEM"}) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(std::string(key) + (debug ? " /D" : ""));
            std::string path = WriteSettings(s, {key});
            Settings shown = s;
            if (std::string(key) == "LOGIN")
                shown.user = "";
            if (std::string(key) == "DATABASE")
                shown.database = "";
            if (std::string(key) == "DB_SYSTEM")
                shown.system = "";
            RunResult r = debug ? Run({path, "/D"}) : Run({path});
            EXPECT_EQ(r.exitCode, 5);
            std::string expected = ValueLines(shown, debug) + kSettingEmpty;
            // With /D the header comes first and names the file qv.ini, the name this test expects
            // WriteSettings to have used.
            if (debug)
                expected = "  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + expected;
            EXPECT_EQ(r.out, Lines(expected));
        }
    }
}

// Files that yield no usable settings end in 5. In 'values empty' the user is expected as a single
// line feed, not as empty text. The 0x1A byte stops the reading: the complete settings after it
// still leave all four values empty.
TEST_F(Blackbox, FilesWithoutSettingsEndIn5) {
    const Settings none{"", "", "", ""};
    struct Case {
        const char* name;
        std::string content;
        Settings shown;
    } cases[] = {
        {"empty file", "", none},
        {"one line", "1;LOGIN;qvuser\n", none},
        {"values empty", "1;a;\n1;LOGIN;\n2;b;\n2;PASS\n", {"\n", "", "", ""}},
        {"a 0x1A before the settings", std::string("\x1a") + SettingsText(Settings{}), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.ini", c.content);
        RunResult r = Run({"bad.ini"});
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_EQ(r.out, Lines(ValueLines(c.shown, false) + kSettingEmpty));
    }
}

TEST_F(Blackbox, AFileThatCannotBeReadEndsIn5) {
    if (Launched())
        GTEST_SKIP() << "needs /proc";
    // Opens like a regular file, but reading it at offset 0 fails.
    RunResult r = Run({"/proc/self/mem"});
    EXPECT_EQ(r.exitCode, 5);
    // A read that fails counts as a file without settings: all four values are empty and the code
    // is 5, not the 97 of a path that names no file.
    EXPECT_EQ(r.out, Lines(ValueLines(Settings{"", "", "", ""}, false) + kSettingEmpty));
}

// Root opens a file whatever its mode, so the tool is run through setpriv as uid and gid 65534,
// with no supplementary groups.
TEST_F(Blackbox, AFileThatCannotBeOpenedEndsIn5) {
    if (Launched() || geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    std::string path = WriteSettings(Settings{});
    // The file gets no permissions at all, while base_ and dir_ are opened to others for search,
    // and dir_ also for listing, so the open of the file itself is what fails.
    fs::permissions(dir_ + "/" + path, fs::perms::none);
    fs::permissions(base_, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     NORVALIX_BINARY, path};
    // Run in dir_ so the relative path from WriteSettings resolves; setpriv must print nothing to
    // stderr.
    RunResult r = RunProcess("/usr/bin/setpriv", argv, dir_);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, ValueLines(Settings{"", "", "", ""}, false) + kSettingEmpty);
}

TEST_F(Blackbox, AllSettingsReachTheConnectionOpen) {
    // Only the data source is unknown; a configured [Default] source must not
    // stand in for it.
    Settings s;
    s.database = "QV_NO_SUCH_SOURCE";
    std::string path = WriteSettings(s);
    RunResult r = Run({path});
    // 99 is the code of the connect stage, and the IM002 text names the source exactly as it was
    // written in the file.
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.out, Lines(ValueLines(s, false) + "Exception bei DB QUARVELLO Open\n"
                                                   "[IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n"));
}

// Blanks at both ends, '=' and ';' in the user, printf conversions in the password and a
// lower-case system must all show unchanged in the trace and still reach the connect: nothing
// trims, splits or formats them.
TEST_F(Blackbox, SettingsAreUsedExactlyAsRead) {
    Settings s;
    s.user = " a user=with;odd ";
    s.database = "QV_NO_SUCH_SOURCE";
    s.system = "access";
    s.password = "%s%n%x";
    std::string path = WriteSettings(s);
    RunResult r = Run({path, "/D"});
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.out, Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) +
                           "End SetDbUsr\nStr GetSQL\nException bei DB QUARVELLO Open\n"
                           "[IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n"));
}

// In these tables 100 is a count that was read, 23 a failure of the statement and 99 a failure of
// the connect.
struct ProbeCase {
    const char* name;
    Settings settings;
    int exitCode;
    std::string tail;      // what follows the value lines, whole; or
    std::string contains;  // for a driver's error text, a part of it
};

// The expected start of a failed open: the message line, the statement the settings give, CR LF,
// and the '[' that opens the driver's diagnostic, whose text differs from driver to driver.
std::string OpenFailure(const Settings& s) {
    return "Exception bei Datenbank Open\n" + Statement(s) + "\r\n[";
}

// With contains empty, the tail after the value lines must match exactly. Otherwise it must start
// with Lines(c.tail), hold contains somewhere and end in a blank line.
void CheckProbe(const ProbeCase& c, const RunResult& r) {
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    std::string lines = Lines(ValueLines(c.settings, false));
    // ASSERT, not EXPECT: with different value lines, the offsets used below would cut the output
    // in the wrong place.
    ASSERT_EQ(r.out.substr(0, lines.size()), lines);
    std::string tail = r.out.substr(lines.size());
    if (c.contains.empty()) {
        EXPECT_EQ(tail, Lines(c.tail));
        return;
    }
    EXPECT_EQ(tail.substr(0, Lines(c.tail).size()), Lines(c.tail));
    EXPECT_NE(tail.find(c.contains), std::string::npos) << tail;
    EXPECT_EQ(tail.substr(tail.size() - Lines("\n\n").size()), Lines("\n\n")) << tail;
}

// Any system other than ACCESS, spelt in capitals, makes the statement name the table in the
// qvsystem schema. SQLite has no such schema, so SQLITE and Access both fail at the open with 23.
TEST_F(DataSource, SQLite) {
    Settings qualified = Lite();
    qualified.system = "SQLITE";
    Settings wrongCase = Lite();
    wrongCase.system = "Access";
    std::vector<ProbeCase> cases = {
        {"success", Lite(), 100, "Check DB-Connect OK (Value: 3)\n", ""},
        {"empty table", Lite("QV_SQLITE_EMPTY"), 100, "Check DB-Connect OK (Value: 0)\n", ""},
        {"missing table", Lite("QV_SQLITE_NOTABLE"), 23, OpenFailure(Lite()), "no such table"},
        {"no schemas in SQLite", qualified, 23, OpenFailure(qualified), "qvsystem"},
        {"only ACCESS in capitals is unqualified", wrongCase, 23, OpenFailure(wrongCase), "qvsystem"},
        {"database file missing", Lite("QV_SQLITE_NOFILE"), 99, kConnectFailure, "]"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckProbe(c, Run({WriteSettings(c.settings)}));
    }
    EXPECT_FALSE(fs::exists(Env("NORVALIX_DB_DIR") + "/sqlite/missing.db")) << "the driver created a database";
}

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

// The success case finds the table through the qvsystem schema, so with ACCESS the unqualified
// name finds nothing and the open fails with 23.
TEST_F(DataSource, PostgreSQL) {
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

TEST_F(DataSource, MariaDB) {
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

// The whole /D trace up to and including the open: the header, the value lines in their trace
// form, the statement in quotes, and the five database steps.
std::string DebugHead(const Settings& s) {
    return "  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) + "End SetDbUsr\nStr GetSQL\n" +
           "Str ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n  '" + Statement(s) +
           "'\n  Datenbank Close\n  Datenbank SQL-Clear\n  Datenbank AddSql\n  Datenbank Prepare\n"
           "  Datenbank Open\n";
}

TEST_F(DataSource, DebugTraceOfASuccessIsWholeAndPausesNineTimes) {
    for (const Settings& s : {Lite(), Pg(), Maria()}) {
        SCOPED_TRACE(s.database);
        RunResult r = Run({WriteSettings(s), "/D"});
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(DebugHead(s) + "  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n"));
        // The bound leaves 0.1 s for each of the nine pauses.
        EXPECT_GE(r.seconds, 0.9);
    }
}

// A failed open pauses in both modes: the bounds leave 0.1 s for the single pause without the
// trace, and for each of the eight pauses with it.
TEST_F(DataSource, OpenFailurePausesInBothModes) {
    Settings s = Pg("QV_PG_NOTABLE");
    std::string path = WriteSettings(s);

    RunResult normal = Run({path});
    EXPECT_EQ(normal.exitCode, 23);
    EXPECT_GE(normal.seconds, 0.1);

    RunResult debug = Run({path, "/D"});
    EXPECT_EQ(debug.exitCode, 23);
    // Exact up to the statement and its CR LF; the driver's text after that varies, so only 'does
    // not exist' is looked for.
    std::string head = Lines(DebugHead(s) + "Exception bei Datenbank Open\n" + Statement(s) + "\r\n");
    EXPECT_EQ(debug.out.substr(0, head.size()), head);
    EXPECT_NE(debug.out.find("does not exist"), std::string::npos);
    // The run must end with the blank line after the error and then the indented 'Exception bei
    // Datenbank Open' line.
    std::string end = Lines("\n\n  Exception bei Datenbank Open\n");
    ASSERT_GE(debug.out.size(), end.size());
    EXPECT_EQ(debug.out.substr(debug.out.size() - end.size()), end);
    // Seven traced steps and the pause after the failure.
    EXPECT_GE(debug.seconds, 0.8);
}

}  // namespace

namespace {

using namespace tool;

// Filler records that stop no lookup: a head field and a number other than 0.
std::string Filler(size_t bytes) {
    // A record is 82 bytes, and whole records are added until the size is reached: 50 MiB, or
    // 52428800 bytes, takes 639376 records, which is 52428832 bytes. The reserve covers the last
    // record's overshoot, so the string never reallocates.
    std::string record = "7;filler;\r\n7;FILLER;" + std::string(60, 'x') + "\r\n";
    std::string text;
    text.reserve(bytes + record.size());
    while (text.size() < bytes)
        text += record;
    return text;
}

// The same settings behind 50 MiB of filler must give the same output as alone, with a peak
// resident size less than 4096 KB larger, so the file is not held whole.
TEST_F(Blackbox, ALargeSettingsFileIsReadInConstantMemory) {
    Settings s;
    s.database = "QV_NO_SUCH_SOURCE";
    Write("small.ini", SettingsText(s));
    Write("large.ini", Filler(50u << 20) + SettingsText(s));
    const std::string expected =
        Lines(ValueLines(s, false) + kConnectFailure + "IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n");
    RunResult small = Run({"small.ini"});
    RunResult large = Run({"large.ini"});
    EXPECT_EQ(small.out, expected);
    EXPECT_EQ(large.out, expected);
    EXPECT_EQ(large.exitCode, 99);
    // AddressSanitizer holds freed memory back in quarantine, so the peak
    // of a sanitized build grows with the work done, not with what is kept.
#ifndef __SANITIZE_ADDRESS__
    if (!Launched()) {
        EXPECT_LT(large.maxRssKb - small.maxRssKb, 4096) << small.maxRssKb << " KB, then " << large.maxRssKb << " KB";
    }
#endif
    RecordProperty("peak_rss_kb_small", std::to_string(small.maxRssKb));
    RecordProperty("peak_rss_kb_50mb", std::to_string(large.maxRssKb));
    RecordProperty("seconds_50mb", std::to_string(large.seconds));
}

// Malformed files must end in one of the codes their row allows; any other code, or a crash, fails
// that row.
TEST_F(Blackbox, BadSettingsFilesEndInACodeOfTheTable) {
    std::mt19937 random(42);
    std::string noise;
    for (int i = 0; i < 65536; ++i)
        noise += static_cast<char>(random() % 256);
    Settings longValues;
    longValues.user = std::string(10000, 'u');
    longValues.password = std::string(10000, 'p');
    longValues.database = std::string(10000, 'd');
    Settings oddSource;
    oddSource.database = "QV;X={y} %s%n'\"";
    struct {
        const char* name;
        std::string content;
        std::set<int> codes;
    } cases[] = {
        {"random bytes", noise, {5, 99}},
        {"NUL bytes", std::string(4096, '\0'), {5}},
        {"NUL bytes inside the settings", std::string("1;s;\n1;LOGIN;\0u\n", 17) + SettingsText(Settings{}), {5}},
        // The first record stops every lookup: its value names the source.
        {"one line without a line feed", std::string(100000, 'a'), {99}},
        {"separators only", std::string(20000, ';'), {5}},
        {"separators and line feeds", [] {
             // The separators are repeated in 2000 blocks of three lines; this row expects 99, the
             // connect stage.
             std::string t;
             for (int i = 0; i < 2000; ++i)
                 t += ";;;\n;\n;;\n";
             return t;
         }(), {99}},
        {"values of 10,000 characters", SettingsText(longValues), {5}},
        {"a data source name full of specials", SettingsText(oddSource), {99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.ini", c.content);
        RunResult r = Run({"bad.ini"});
        EXPECT_EQ(c.codes.count(r.exitCode), 1u) << r.exitCode << "\n" << r.out;
    }
    // The name is shown as it was read, and refused.
    Write("odd.ini", SettingsText(oddSource));
    // Quotes, braces, ';' and '%s%n' in the name come back unchanged in the IM002 text.
    EXPECT_EQ(Run({"odd.ini"}).out,
              Lines(ValueLines(oddSource, false) + kConnectFailure + "IM002] Data source name not found: '" +
                    oddSource.database + "'\n\n"));
}

}  // namespace

namespace {

using namespace tool;

// The failures that no real driver shows for the probe's statement (no row,
// a NULL or empty count, a failing fetch, read or disconnect) come from a
// fault-injecting driver, loaded by the real driver manager.
class FaultDriver : public Blackbox {
protected:
    // A private odbcinst.ini registers the fault driver, and an odbc.ini gives one FAULT_ source
    // for each failure. env_ points ODBCSYSINI and ODBCINI at these files for every RunWith.
    void SetUp() override {
        Blackbox::SetUp();
        const std::string odbc = base_ + "/odbc";
        fs::create_directory(odbc);
        std::ofstream(odbc + "/odbcinst.ini") << "[NV Fault]\nDriver = " NVFAULT_DRIVER "\n";
        std::ofstream ini(odbc + "/odbc.ini");
        // A name that a test uses but that is not listed here is unknown to the driver manager in
        // these runs.
        for (const char* dsn : {"OK", "LONG", "NOROW", "NULL", "EMPTY", "FETCH", "GETDATA", "DISCONNECT", "PREPARE",
                                "EXECUTE", "CONNECT", "ECHO", "MULTI", "HANG_FETCH"})
            ini << "[FAULT_" << dsn << "]\nDriver = NV Fault\n\n";
        env_ = {{"ODBCSYSINI", odbc}, {"ODBCINI", odbc + "/odbc.ini"}};
    }

    // User, password, source and system, in that order; with POSTGRES the statement is the
    // schema-qualified one that the expected texts show.
    static Settings Fault(const std::string& name) {
        return {"qvuser", "Echo-me-not-5", "FAULT_" + name, "POSTGRES"};
    }

    std::map<std::string, std::string> env_;
};

// Each fault source fails at one step, and the exit code with the exact text after the value lines
// shows which stage caught it. NOROW, NULL and EMPTY end in 23 with nothing printed after the
// value lines.
TEST_F(FaultDriver, EachFailureEndsInItsCode) {
    // 100000 digits, 1234567890 repeated: starting at '1' keeps out a leading zero, and the whole
    // number must come back unchanged in the OK line.
    std::string digits;
    for (int i = 0; i < 100000; ++i)
        digits += static_cast<char>('0' + (i + 1) % 10);
    const std::string statement = "select count(*) from qvsystem.qvs112mnd\r\n";
    struct {
        const char* dsn;
        int exitCode;
        std::string tail;
    } cases[] = {
        {"OK", 100, "Check DB-Connect OK (Value: 7)\n"},
        {"LONG", 100, "Check DB-Connect OK (Value: " + digits + ")\n"},
        {"NOROW", 23, ""},
        {"NULL", 23, ""},
        {"EMPTY", 23, ""},
        {"FETCH", 23, "Exception bei Datenbank FindFirst\n" + statement + "[HY000] fault driver: fetch failed\n\n"},
        {"PREPARE", 23, "Exception bei Datenbank Open\n" + statement + "[42S02] fault driver: prepare failed\n\n"},
        {"EXECUTE", 23, "Exception bei Datenbank Open\n" + statement + "[42000] fault driver: execute failed\n\n"},
        // Reading the value and closing the connection are not guarded: a
        // failure there is no stage's, and never a success.
        {"GETDATA", 90, "Unbehandelte Exception EDBEngineError: [HY000] fault driver: getdata failed\n"},
        {"DISCONNECT", 90, "Unbehandelte Exception EDBEngineError: [HY000] fault driver: disconnect failed\n"},
        {"CONNECT", 99,
         "Exception bei DB QUARVELLO Open\n[28000] [unixODBC]fault driver: login failed for user qvuser\n\n"},
        {"ECHO", 99, "Exception bei DB QUARVELLO Open\n[28000] [unixODBC]fault driver: bad password '********'\n\n"},
        {"MULTI", 99,
         "Exception bei DB QUARVELLO Open\n[HY000] [unixODBC]fault driver: first of three records\n"
         "[28000] [unixODBC]fault driver: second of three records\n[08001] [unixODBC]fault driver: third of three records\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        Settings s = Fault(c.dsn);
        RunResult r = RunWith({WriteSettings(s)}, env_, 60);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
    }
}

TEST_F(FaultDriver, AFailedFetchInTheTraceStillEndsTheStage) {
    Settings s = Fault("FETCH");
    RunResult r = RunWith({WriteSettings(s), "/D"}, env_, 60);
    EXPECT_EQ(r.exitCode, 23);
    const std::string statement = "select count(*) from qvsystem.qvs112mnd";
    EXPECT_EQ(r.out, Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) +
                           "End SetDbUsr\nStr GetSQL\nStr ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n  '" +
                           statement +
                           "'\n  Datenbank Close\n  Datenbank SQL-Clear\n  Datenbank AddSql\n  Datenbank Prepare\n"
                           "  Datenbank Open\n  Datenbank FindFirst\nException bei Datenbank FindFirst\n" +
                           statement + "\r\n[HY000] fault driver: fetch failed\n\nEnd ReadFirst\n"));
    EXPECT_GE(r.seconds, 0.9);  // nine traced steps, no pause for the failure
}

// HANG_FETCH never returns from the fetch, so the run is killed after 3 s. The output taken so far
// must already end with the open and fetch steps, so each traced step reaches the pipe as it is
// written.
TEST_F(FaultDriver, AKilledProbeKeepsItsTrace) {
    Settings s = Fault("HANG_FETCH");
    RunResult r = RunWith({WriteSettings(s), "/D"}, env_, 3);
    EXPECT_TRUE(r.timedOut);
    const std::string tail = Lines("  Datenbank Open\n  Datenbank FindFirst\n");
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

}  // namespace
