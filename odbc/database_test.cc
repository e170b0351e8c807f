// The layer against the real SQLite driver, through the tests' private ODBC
// configuration.
#include "odbc/database.h"

#include <algorithm>

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/sql_state.h"

#include "tests/support/local_odbc.h"

namespace {

// Each test gets a fresh connection and query, both named "LAYER", so the query finds its
// connection through the registry by that name; the password line is the secret that later tests
// look for in error texts.
class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SQLITE_DRIVER();
        local_odbc::UseInThisProcess();
        db.SetDatabaseName("LAYER");
        db.Params().Add("USER NAME=someone");
        db.Params().Add("PASSWORD=Pw-Secret-1");
        query.SetDatabaseName("LAYER");
    }

    // Only the alias is set, with no "ODBC DSN" line, so Open takes the data source from the
    // alias; the ASSERT here ends only this helper, not the test.
    void Connect(const std::string& dsn = "QV_SQLITE") {
        db.SetAliasName(dsn);
        db.Open();
        ASSERT_TRUE(db.Connected());
    }

    // Changing the SQL list closes and unprepares the query, so Open prepares again on the current
    // connection.
    void Run(const std::string& sql) {
        query.SQL().Clear();
        query.SQL().Add(sql);
        query.Open();
    }

    TDatabase db;
    TQuery query;
};

TEST_F(Layer, SettingsCannotChangeWhileConnected) {
    Connect();
    EXPECT_THROW(db.SetAliasName("OTHER"), EDatabaseError);
    // Both edits go through the parameter list's OnChanging hook, which refuses while connected;
    // the count staying at two shows the Add was not applied.
    EXPECT_THROW(db.Params().PutString(0, "USER NAME=x"), EDatabaseError);
    EXPECT_THROW(db.Params().Add("X=1"), EDatabaseError);
    EXPECT_EQ(db.AliasName(), "QV_SQLITE");
    EXPECT_EQ(db.Params().Count(), 2);
    db.Close();
    EXPECT_FALSE(db.Connected());
    // Once closed, the same changes are accepted.
    db.SetAliasName("OTHER");
    db.Params().Add("X=1");
}

TEST_F(Layer, AnUnknownDataSourceFailsDespiteADefaultSource) {
    db.SetAliasName("QV_NOT_CONFIGURED");
    try {
        db.Open();
        FAIL() << "connected to an unknown data source";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(SqlState(e), "IM002");
        // The message is "[SQLSTATE] text", the form that ErrorFromRecords gives each diagnostic
        // record.
        EXPECT_EQ(e.Message(), "[IM002] Data source name not found: 'QV_NOT_CONFIGURED'");
    }
    EXPECT_FALSE(db.Connected());
}

TEST_F(Layer, TheDsnLineWinsOverTheAlias) {
    // A non-empty "ODBC DSN" line is used before the alias, so the unknown alias is never looked
    // at.
    db.Params().Add("ODBC DSN=QV_SQLITE");
    db.SetAliasName("QV_NOT_CONFIGURED");
    db.Open();
    EXPECT_TRUE(db.Connected());
}

TEST_F(Layer, AFailedConnectGivesEveryDiagnosticRecord) {
    db.SetAliasName("QV_SQLITE_NOFILE");
    try {
        db.Open();
        FAIL() << "connected to a missing database file";
    } catch (const EDBEngineError& e) {
        // One line per record, each with its SQLSTATE.
        const std::vector<std::string> states = SqlStates(e);
        const std::string message = e.Message();
        ASSERT_FALSE(states.empty()) << message;
        // Records are joined by '\n', so n records give n - 1 line breaks: two records, one break.
        EXPECT_EQ(static_cast<size_t>(std::count(message.begin(), message.end(), '\n')) + 1, states.size()) << message;
    }
    EXPECT_FALSE(db.Connected());
}

// Prepare sends nothing to the database, so it has nothing to reject there.
TEST_F(Layer, ARejectedStatementFailsAtOpenNotAtPrepare) {
    Connect();
    // The table is named after the password, so the driver's error text holds it.
    query.SQL().Add("select * from \"Pw-Secret-1\"");
    EXPECT_NO_THROW(query.Prepare());
    EXPECT_TRUE(query.Prepared());
    try {
        query.Open();
        FAIL() << "opened a query on a missing table";
    } catch (const EDBEngineError& e) {
        EXPECT_FALSE(SqlState(e).empty());
        // rfind at position 0 tests only for the "[SQLSTATE] " prefix.
        EXPECT_EQ(e.Message().rfind("[" + SqlState(e) + "] ", 0), 0u) << e.Message();
        // The driver's text names the table, which is the password here.
        EXPECT_EQ(e.Message(), "[" + SqlState(e) + "] ******** (withheld: the text contains the password)");
        EXPECT_EQ(e.Message().find("Pw-Secret-1"), std::string::npos);
    }
    EXPECT_FALSE(query.Active());
}

TEST_F(Layer, FieldsAsText) {
    Connect();
    struct {
        const char* sql;
        bool row;
        std::string value;
    } cases[] = {
        {"select count(*) from qvs112mnd", true, "3"},
        {"select null", true, ""},
        {"select ''", true, ""},
        {"select 1 where 0", false, ""},
        {"select replace(hex(zeroblob(3000)), '00', 'xy')", true, std::string(6000, ' ')},
    };
    // The hex of 3000 zero bytes is 6000 '0' characters, and replacing each "00" by "xy" keeps
    // 6000; that is longer than the 512-byte buffer, so FieldText reads it in pieces of 511
    // characters plus a terminator, twelve calls in all.
    for (auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Run(c.sql);
        ASSERT_EQ(query.FindFirst(), c.row);
        if (!c.row) {
            EXPECT_THROW(query.Fields()[0].AsString(), EDatabaseError);
            continue;
        }
        std::string expected = c.value;
        // The 6000 spaces only give the length; the expected text is rebuilt here as alternating
        // 'x' and 'y'.
        if (expected.size() == 6000)
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] = i % 2 == 0 ? 'x' : 'y';
        EXPECT_EQ(query.Fields()[0].AsString(), expected);
        // Read twice, as the tool does; the driver hands the data out once.
        EXPECT_EQ(query.Fields()[0].AsString(), expected);
        // A second FindFirst fetches nothing more and stays on the row.
        EXPECT_TRUE(query.FindFirst());
    }
}

TEST_F(Layer, ChangingTheStatementClosesAndUnprepares) {
    Connect();
    query.SQL().Add("select 1");
    query.Prepare();
    EXPECT_TRUE(query.Prepared());
    query.Open();
    EXPECT_TRUE(query.Active());
    // Adding even an empty line changes the list, which closes and unprepares the query.
    query.SQL().Add("");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    // Open prepares by itself.
    query.Open();
    EXPECT_TRUE(query.FindFirst());
    EXPECT_EQ(query.Fields()[0].AsString(), "1");
}

TEST_F(Layer, ClosingTheConnectionClosesItsQueries) {
    Connect();
    Run("select count(*) from qvs112mnd");
    ASSERT_TRUE(query.FindFirst());
    // Close unprepares each attached query before disconnecting, and Open then fails because the
    // named connection is no longer connected.
    db.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_THROW(query.Open(), EDatabaseError);
    db.Open();
    query.Open();
    ASSERT_TRUE(query.FindFirst());
    EXPECT_EQ(query.Fields()[0].AsString(), "3");
}

TEST_F(Layer, AStatementWithoutAResultFailsAtOpen) {
    Connect();
    query.SQL().Add("create temp table t(x)");
    // The statement has no result columns, so Open closes the cursor and raises without becoming
    // active.
    EXPECT_THROW(query.Open(), EDatabaseError);
    EXPECT_FALSE(query.Active());
    EXPECT_THROW(query.FindFirst(), EDatabaseError);
}

}  // namespace
