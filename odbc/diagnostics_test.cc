#include "odbc/diagnostics.h"

#include <gtest/gtest.h>

#include "tests/support/sql_state.h"

#include "odbc/handles.h"

namespace {

// A text that holds the secret anywhere is withheld whole: a mask over the
// secret alone would show where it stood, and what stands around it would
// give it away. Only whether a text holds the secret is told, nothing of
// where or how often.
TEST(Mask, WithholdsEveryTextThatHoldsTheSecret) {
    const std::string withheld = "******** (withheld: the text contains the password)";
    struct {
        const char* text;
        const char* secret;
        std::string masked;
    } cases[] = {
        {"bad password 'Pw-Secret-1' for Pw-Secret-1", "Pw-Secret-1", withheld},
        {"SecretSecret", "Secret", withheld},
        {"no secret here", "Pw-Secret-1", "no secret here"},
        {"an empty secret masks nothing", "", "an empty secret masks nothing"},
        // Inside the user's name, which the value lines show: "q********r"
        // next to DbUsr = 'qvuser' would rebuild the password.
        {"password authentication failed for user \"qvuser\"", "vuse", withheld},
        // The driver's fixed words would tell these through the mask's place.
        {"password authentication failed for user \"qvuser\"", "user", withheld},
        {"password authentication failed for user \"qvuser\"", "authentication", withheld},
        {"Access denied for user 'qvuser'@'127.0.0.1' (using password: YES)", "qvus", withheld},
        // Letter case differs: another text.
        {"password authentication failed for user \"qvuser\"", "User", "password authentication failed for user \"qvuser\""},
        // A short secret counts where it stands as a word of its own, not
        // inside every other word of the text.
        {"bad password 'ab' for absent user", "ab", withheld},
        {"x=1;y", "x", withheld},
        {"tab cab", "ab", "tab cab"},
        {"***", "*", withheld},
    };
    for (const auto& c : cases)
        EXPECT_EQ(odbc::Mask(c.text, c.secret), c.masked) << c.text << " / " << c.secret;
}

TEST(ErrorFromRecords, OneLinePerRecordWithTheSecretMasked) {
    EDBEngineError e =
        odbc::ErrorFromRecords({{"28000", "login failed for Pw-Secret-1"}, {"08001", "second"}, {"HY000", ""}},
                               "SQLConnect", "Pw-Secret-1");
    EXPECT_EQ(e.Message(),
              "[28000] ******** (withheld: the text contains the password)\n[08001] second\n[HY000] ");
    EXPECT_EQ(SqlStates(e), (std::vector<std::string>{"28000", "08001", "HY000"}));
}

TEST(ErrorFromRecords, WithoutARecordTheMessageNamesTheCall) {
    EDBEngineError e = odbc::ErrorFromRecords({}, "SQLFetch", "Pw-Secret-1");
    EXPECT_EQ(e.Message(), "SQLFetch failed without a diagnostic record");
    EXPECT_TRUE(SqlStates(e).empty());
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
