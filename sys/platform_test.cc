/*
 * Checks that one Pause of 100 milliseconds lasts at least that long by the steady clock.
 */
#include "sys/platform.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

TEST(Pause, WaitsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    sys::Pause(100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

}  // namespace
