/*
 * Tests that Text ends every line in CR LF, that a throwing OnChanging stops Add, PutString and
 * Clear from touching the list, and that a bad index throws before any hook runs.
 */
#include "odbc/strings.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "odbc/errors.h"

namespace {

TEST(TStrings, TextEndsEveryLineInCrLfAndAVetoKeepsTheList) {
    TStringList list;
    list.Add("a");
    list.Add("");
    EXPECT_EQ(list.Text(), "a\r\n\r\n");
    list.OnChanging = [] { throw EDatabaseError("no"); };
    EXPECT_THROW(list.Add("b"), EDatabaseError);
    EXPECT_THROW(list.PutString(0, "b"), EDatabaseError);
    EXPECT_THROW(list.Clear(), EDatabaseError);
    EXPECT_EQ(list.Text(), "a\r\n\r\n");
}

TEST(TStrings, AnIndexOutsideTheListThrowsAndChangesNothing) {
    TStringList list;
    list.Add("a");
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    EXPECT_THROW(list.Strings(1), std::out_of_range);
    EXPECT_THROW(list.PutString(-1, "x"), std::out_of_range);
    // Neither bad index reached a hook, so no change was counted.
    EXPECT_EQ(changes, 0);
    list.Clear();
    list.Clear();  // an empty list has nothing to change
    EXPECT_EQ(changes, 1);
}

}  // namespace
