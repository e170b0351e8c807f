#include "odbc/diagnostics.h"

#include <gtest/gtest.h>

#include "odbc/handles.h"

namespace {

TEST(Mask, HidesEveryOccurrenceOfTheSecret) {
    struct {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {"bad password 'Pw-Secret-1' for Pw-Secret-1", "Pw-Secret-1", "bad password '********' for ********"},
        {"SecretSecret", "Secret", "****************"},
        {"no secret here", "Pw-Secret-1", "no secret here"},
        {"an empty secret masks nothing", "", "an empty secret masks nothing"},
        // A short secret is masked where it stands as a word of its own, not
        // inside every other word of the text.
        {"bad password 'ab' for absent user ab", "ab", "bad password '********' for absent user ********"},
        {"x=1;x", "x", "********=1;********"},
        {"tab cab", "ab", "tab cab"},
        // The mask itself never makes a new occurrence.
        {"***", "*", "************************"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(odbc::Mask(c.text, c.secret), c.masked) << c.text;
}

TEST(ErrorFromRecords, OneLinePerRecordWithTheSecretMasked) {
    EDBEngineError e =
        odbc::ErrorFromRecords({{"28000", 1, "login failed for Pw-Secret-1"}, {"08001", 2, "second"}, {"HY000", 3, ""}},
                               "SQLConnect", "Pw-Secret-1");
    EXPECT_EQ(e.Message(), "[28000] login failed for ********\n[08001] second\n[HY000] ");
    EXPECT_EQ(e.SqlState(), "28000");
    ASSERT_EQ(e.Errors().size(), 3u);
    EXPECT_EQ(e.Errors()[0].text, "login failed for ********");
    EXPECT_EQ(e.Errors()[1].nativeError, 2);
}

TEST(ErrorFromRecords, WithoutARecordTheMessageNamesTheCall) {
    EDBEngineError e = odbc::ErrorFromRecords({}, "SQLFetch", "Pw-Secret-1");
    EXPECT_EQ(e.Message(), "SQLFetch failed without a diagnostic record");
    EXPECT_EQ(e.SqlState(), "");
    EXPECT_TRUE(e.Errors().empty());
}

TEST(MakeError, AHandleWithoutRecordsStillGivesAMessage) {
    odbc::EnvHandle env(nullptr, "");
    EDBEngineError e = odbc::MakeError(odbc::HandleKind::Env, env.get(), "SQLSetEnvAttr", "");
    EXPECT_EQ(e.Message(), "SQLSetEnvAttr failed without a diagnostic record");
    EDBEngineError none = odbc::MakeError(odbc::HandleKind::Env, nullptr, "SQLAllocHandle", "");
    EXPECT_EQ(none.Message(), "SQLAllocHandle failed without a diagnostic record");
}

TEST(Check, ThrowsOnlyForAFailure) {
    EXPECT_NO_THROW(odbc::Check(0, odbc::HandleKind::Env, nullptr, "SQLFoo", ""));  // SQL_SUCCESS
    EXPECT_NO_THROW(odbc::Check(1, odbc::HandleKind::Env, nullptr, "SQLFoo", ""));  // SQL_SUCCESS_WITH_INFO
    for (short rc : {-1, -2, 2, 99, 100})  // error, invalid handle, still executing, need data, no data
        EXPECT_THROW(odbc::Check(rc, odbc::HandleKind::Env, nullptr, "SQLFoo", ""), EDBEngineError) << rc;
}

}  // namespace
