#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// For a fixture's SetUp: without the backend a test needs it is skipped, with
// the reason in one line, or fails where scripts/test demands every backend
// (NORVALIX_REQUIRE_DB=1).
#define REQUIRE_BACKEND(available, missing)                                                       \
    do {                                                                                          \
        if (!(available)) {                                                                       \
            const char* required = std::getenv("NORVALIX_REQUIRE_DB");                            \
            if (required != nullptr && std::string(required) == "1")                              \
                FAIL() << missing;                                                                \
            GTEST_SKIP() << missing;                                                              \
        }                                                                                         \
    } while (false)

// The servers of scripts/testdb, its env.sh sourced.
#define REQUIRE_TEST_DATABASES() \
    REQUIRE_BACKEND(std::getenv("NORVALIX_DB_DIR") != nullptr, "the test databases are not running (scripts/testdb start)")
