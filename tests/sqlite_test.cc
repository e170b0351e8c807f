// The probe through the real SQLite driver, on the private data sources.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/tool.h"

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
        {"missing table", Lite("QV_SQLITE_NOTABLE"), 23, OpenFailure(Lite()), "no such table"},
        {"no schemas in SQLite", qualified, 23, OpenFailure(qualified), "qvsystem"},
        {"only ACCESS in capitals is unqualified", wrongCase, 23, OpenFailure(wrongCase), "qvsystem"},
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
