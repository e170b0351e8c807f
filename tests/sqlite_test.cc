// The probe through the real SQLite driver, on the private data sources.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace {

using namespace tool;

TEST_F(SQLiteSource, SQLite) {
    Settings qualified = Lite();
    qualified.system = "SQLITE";
    Settings wrongCase = Lite();
    wrongCase.system = "Access";
    std::vector<ProbeCase> cases = {
        {"success", Lite(), 100, "Check DB-Connect OK (Value: 3)\n", ""},
        {"empty table", Lite("QV_SQLITE_EMPTY"), 100, "Check DB-Connect OK (Value: 0)\n", ""},
        {"missing table", Lite("QV_SQLITE_NOTABLE"), 23, OpenFailure(Lite()), "no such table: qvs112mnd", "HY000"},
        {"no schemas in SQLite", qualified, 23, OpenFailure(qualified), "no such table: qvsystem.qvs112mnd", "HY000"},
        {"only ACCESS in capitals is unqualified", wrongCase, 23, OpenFailure(wrongCase),
         "no such table: qvsystem.qvs112mnd", "HY000"},
        {"database file missing", Lite("QV_SQLITE_NOFILE"), 99, kConnectFailure, "]"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckProbe(c, Run({WriteSettings(c.settings)}));
    }
    EXPECT_FALSE(fs::exists(local_odbc::Dir() + "/missing.db")) << "the driver created a database";
}

TEST_F(SQLiteSource, OpenFailurePausesInBothModes) {
    Settings s = Lite("QV_SQLITE_NOTABLE");
    std::string path = WriteSettings(s);

    RunResult normal = Run({path});
    EXPECT_EQ(normal.exitCode, 23);
    EXPECT_GE(normal.seconds, 0.1);

    RunResult debug = Run({path, "/D"});
    EXPECT_EQ(debug.exitCode, 23);
    std::string head = Lines(DebugHead(s) + "Exception bei Datenbank Open\n" + Statement(s) + "\r\n");
    EXPECT_EQ(debug.out.substr(0, head.size()), head);
    EXPECT_NE(debug.out.find("no such table"), std::string::npos);
    std::string end = Lines("\n\n  Exception bei Datenbank Open\n");
    ASSERT_GE(debug.out.size(), end.size());
    EXPECT_EQ(debug.out.substr(debug.out.size() - end.size()), end);
    // Seven traced steps and the pause after the failure.
    EXPECT_GE(debug.seconds, 0.8);
}

TEST_F(SQLiteSource, DebugTraceOfASuccessIsWholeAndPausesNineTimes) {
    Settings s = Lite();
    RunResult r = Run({WriteSettings(s), "/D"});
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_EQ(r.out, Lines(DebugHead(s) + "  Datenbank FindFirst\nEnd ReadFirst\nCheck DB-Connect OK (Value: 3)\n"));
    EXPECT_GE(r.seconds, 0.9);
}

}  // namespace

namespace {

using namespace tool;

// unixODBC connects through [Default] when it cannot load a source's driver,
// and [Default] here is a working SQLite source: only a driver resolved as
// the driver manager resolves it may be connected.
TEST_F(SQLiteSource, ADriverThatCannotBeResolvedNeverFallsBackToDefault) {
    const std::string cannot = "Exception bei DB QUARVELLO Open\n[IM003] Specified driver could not be loaded: ";
    struct {
        const char* dsn;
        int exitCode;
        std::string tail;
        // The Windows build leaves a library that does not load to its
        // driver manager (under wine, unixODBC itself), which reports it.
        bool managerReports = false;
    } cases[] = {
        {"QV_SQLITE_PATH", 100, "Check DB-Connect OK (Value: 3)\n"},
        {"QV_SQLITE_64", 100, "Check DB-Connect OK (Value: 3)\n"},
        {"QV_SQLITE_BY_NAME", 100, "Check DB-Connect OK (Value: 3)\n"},
        {"QV_TYPO", 99,
         cannot + "data source 'QV_TYPO' names Driver 'SQLite3 (not installed)', which is no driver registered in "
                  "odbcinst.ini\n\n"},
        {"QV_BARE_LIBRARY", 99,
         cannot + "data source 'QV_BARE_LIBRARY' names Driver 'libnvmissing.so', which is no driver registered in "
                  "odbcinst.ini\n\n"},
        {"QV_NO_LIBRARY", 99,
         cannot + "data source 'QV_NO_LIBRARY' names Driver 'NV Missing', whose library "
                  "'/nonexistent/libnvmissing.so' does not exist\n\n",
         true},
        {"QV_NO_LIBRARY_BY_NAME", 99,
         cannot + "data source 'QV_NO_LIBRARY_BY_NAME' names Driver 'NV Missing by name', whose library "
                  "'libnvmissing.so' does not exist\n\n",
         true},
        {"QV_NO_PATH", 99,
         cannot + "data source 'QV_NO_PATH' names Driver '/nonexistent/libnvmissing.so', and no such library "
                  "exists\n\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        Settings s = Lite(c.dsn);
        RunResult r = Run({WriteSettings(s)});
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Run also sees that no driver created a database in the folder.
        if (c.managerReports && Launched()) {
            const std::string head = Lines(ValueLines(s, false) + kConnectFailure);
            EXPECT_EQ(r.out.substr(0, head.size()), head);
            continue;
        }
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
    }
}

// The exit code is the contract, whatever happens to the output: a closed
// standard output must not be taken over by a database socket, and a reader
// that has gone must not turn the code into a SIGPIPE death.
TEST_F(SQLiteSource, TheExitCodeComesThroughWhateverStandardOutputIs) {
    if (Launched())
        GTEST_SKIP() << "the launcher owns the tool's standard output";
    std::string path = WriteSettings(Lite());
    for (Stdout mode : {Stdout::Closed, Stdout::BrokenPipe, Stdout::Full}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{path, "/D"}, std::vector<std::string>{path}}) {
            SCOPED_TRACE(static_cast<int>(mode) * 10 + static_cast<int>(args.size()));
            RunResult r = RunProcess(ToolCommand()[0], Argv(args), dir_, env_, 60, mode);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitCode, 100);
            EXPECT_EQ(r.err, "");
        }
    }
    // A file past the caller's file-size limit: the kernel's SIGXFSZ goes to
    // the thread that writes, which holds it blocked, and the write fails as
    // on a full disk.
    std::map<std::string, std::string> env = env_;
    env["OUT"] = base_ + "/out";
    RunResult r = RunProcess(
        "/bin/sh", {"sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\" >\"$OUT\"", ToolCommand()[0], path}, dir_, env, 60);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::file_size(env["OUT"]), 0u);
}

}  // namespace
