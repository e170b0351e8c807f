/*
 * Tests Tdm1's built-in state: the freshly built connection and query, the parameter template that
 * RewriteParams works on, and how the alias and the query's lookup of its connection behave.
 * kTemplate mirrors the constructor's list line by line, so a line added or moved there must be
 * added or moved here too.
 */
#include "db/data_module.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kTemplate = {
    "DATABASE NAME=", "USER NAME=", "ODBC DSN=QUARVELLO", "OPEN MODE=READ/WRITE", "SCHEMA CACHE SIZE=8",
    "SQLQRYMODE=", "LANGDRIVER=", "SQLPASSTHRU MODE=SHARED AUTOCOMMIT", "SCHEMA CACHE TIME=-1", "MAX ROWS=-1",
    "BATCH COUNT=200", "ENABLE SCHEMA CACHE=FALSE", "SCHEMA CACHE DIR=", "ENABLE BCD=FALSE", "ROWSET SIZE=20",
    "BLOBS TO CACHE=64", "PASSWORD="};

// Copies a string list into a vector so that whole lists compare in one EXPECT_EQ.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

TEST(Tdm1, ANewModuleCarriesTheTemplate) {
    Tdm1 dm;
    EXPECT_EQ(dm.QUARVELLO.DatabaseName(), "QVDB");
    EXPECT_FALSE(dm.QUARVELLO.LoginPrompt);
    EXPECT_EQ(dm.QUARVELLO.SessionName, "Default");
    EXPECT_EQ(dm.QUARVELLO.AliasName(), "");
    EXPECT_FALSE(dm.QUARVELLO.Connected());
    EXPECT_EQ(Lines(dm.QUARVELLO.Params()), kTemplate);

    EXPECT_EQ(dm.Qry1.DatabaseName(), "QVDB");
    EXPECT_EQ(dm.Qry1.SQL().Count(), 0);
    EXPECT_FALSE(dm.Qry1.Prepared());
    EXPECT_FALSE(dm.Qry1.Active());
}

// RewriteParams rewrites every line that starts with one of these prefixes; the template keeps
// exactly one such line per prefix.
TEST(Tdm1, EachRewrittenPrefixBeginsExactlyOneLine) {
    for (const std::string prefix : {"USER NAME=", "PASSWORD=", "ODBC DSN="}) {
        int count = 0;
        for (const std::string& line : kTemplate)
            count += line.compare(0, prefix.size(), prefix) == 0;
        EXPECT_EQ(count, 1) << prefix;
    }
}

TEST(Tdm1, AliasNameLeavesTheParameterLinesAlone) {
    Tdm1 dm;
    dm.QUARVELLO.SetAliasName("QV_SOURCE");
    dm.QUARVELLO.SetAliasName("QV_SOURCE");
    EXPECT_EQ(dm.QUARVELLO.AliasName(), "QV_SOURCE");
    EXPECT_EQ(Lines(dm.QUARVELLO.Params()), kTemplate);

    // Index 2 is the template's "ODBC DSN=" line; PutString changes it in place without touching
    // the others.
    dm.QUARVELLO.Params().PutString(2, "ODBC DSN=QV_SOURCE");
    std::vector<std::string> expected = kTemplate;
    expected[2] = "ODBC DSN=QV_SOURCE";
    EXPECT_EQ(Lines(dm.QUARVELLO.Params()), expected);
}

TEST(Tdm1, TheQueryFindsItsConnectionByName) {
    Tdm1 dm;
    EXPECT_EQ(TDatabase::Find("QVDB"), &dm.QUARVELLO);
    // Not connected, so the query has nothing to run on.
    dm.Qry1.SQL().Add("select 1");
    EXPECT_THROW(dm.Qry1.Prepare(), EDatabaseError);
    EXPECT_THROW(dm.Qry1.Open(), EDatabaseError);
}

}  // namespace
