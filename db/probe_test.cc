// ReadFirst on statements that the tool's own probe never produces (no row,
// a NULL or empty first value), run through the real SQLite driver.
#include "db/probe.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/run_state.h"
#include "db/data_module.h"
#include "tests/support/local_odbc.h"

namespace {

class ReadFirstStage : public ::testing::Test {
protected:
    // Each test gets its own Tdm1, set as dm1 and opened on the local SQLite source; index 2 of
    // the parameters is the "ODBC DSN=" line.
    void SetUp() override {
        REQUIRE_SQLITE_DRIVER();
        local_odbc::UseInThisProcess();
        dm1 = &dm_;
        dm_.QUARVELLO.SetAliasName("QV_SQLITE");
        dm_.QUARVELLO.Params().PutString(2, "ODBC DSN=QV_SQLITE");
        dm_.QUARVELLO.Open();
        DebugMode = 0;
    }
    // dm1 is cleared so that no later test reaches this fixture's module after it is destroyed.
    void TearDown() override {
        dm1 = nullptr;
        DebugMode = 0;
    }

    // The stage's result and everything it printed.
    std::pair<int, std::string> Run(const std::string& sql) {
        TempSql = sql;
        // Captures everything ReadFirst prints; with the trace off, an empty capture means no
        // error line was printed.
        testing::internal::CaptureStdout();
        int result = ReadFirst();
        return {result, testing::internal::GetCapturedStdout()};
    }

    Tdm1 dm_;
};

TEST_F(ReadFirstStage, OnlyANonEmptyFirstValuePasses) {
    struct {
        const char* sql;
        int result;
    } cases[] = {
        {"select count(*) from qvs112mnd", 0}, {"select 0", 0},         {"select ' '", 0},
        {"select 'a', null", 0},               {"select null, 'a'", 23}, {"select ''", 23},
        {"select 1 where 0", 23},
    };
    for (const auto& c : cases) {
        auto [result, out] = Run(c.sql);
        EXPECT_EQ(result, c.result) << c.sql;
        EXPECT_EQ(out, "") << c.sql;
        // The query holds the statement as one line ending in CR LF.
        EXPECT_EQ(dm_.Qry1.SQL().Text(), std::string(c.sql) + "\r\n");
    }
}

// The second run reuses the query left by the failed first one: Clear leaves one statement line,
// and the value read is the new one.
TEST_F(ReadFirstStage, RunsAgainOnTheSameQuery) {
    EXPECT_EQ(Run("select 1 where 0").first, 23);
    EXPECT_EQ(Run("select 5").first, 0);
    EXPECT_EQ(dm_.Qry1.SQL().Count(), 1);
    EXPECT_EQ(dm_.Qry1.Fields()[0].AsString(), "5");
}

}  // namespace
