#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// For a fixture's SetUp: without the databases of scripts/testdb (its env.sh
// sourced) the test is skipped, or fails where scripts/test demands them.
#define REQUIRE_TEST_DATABASES()                                                                  \
    do {                                                                                          \
        if (std::getenv("NORVALIX_DB_DIR") == nullptr) {                                          \
            const char* required = std::getenv("NORVALIX_REQUIRE_DB");                            \
            if (required != nullptr && std::string(required) == "1")                              \
                FAIL() << "the test databases are not running (scripts/testdb start)";            \
            GTEST_SKIP() << "the test databases are not running";                                 \
        }                                                                                         \
    } while (false)
