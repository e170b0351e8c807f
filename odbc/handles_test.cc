/*
 * Checks at compile time that handles are move-only and never throw on move or destruction, and at
 * run time that a move hands over the raw handle and empties its source.
 */
#include "odbc/handles.h"

#include <type_traits>

#include <gtest/gtest.h>

namespace {

static_assert(!std::is_copy_constructible_v<odbc::EnvHandle> && !std::is_copy_assignable_v<odbc::StmtHandle>);
static_assert(std::is_nothrow_move_constructible_v<odbc::DbcHandle> &&
              std::is_nothrow_move_assignable_v<odbc::DbcHandle>);
static_assert(std::is_nothrow_destructible_v<odbc::StmtHandle>);

TEST(Handle, MoveLeavesTheSourceEmpty) {
    odbc::EnvHandle a(nullptr, "");
    ASSERT_TRUE(a);
    void* raw = a.get();
    odbc::EnvHandle b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    odbc::EnvHandle c;
    c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(c.get(), raw);
    // Self-move keeps the handle, because operator= skips itself.
    c = std::move(c);
    EXPECT_EQ(c.get(), raw);
}

}  // namespace
