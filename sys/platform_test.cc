#include "sys/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(FileExists, OnlyARegularFileCounts) {
    char pattern[] = "/tmp/norvalix-fe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/file") << "x";
    std::ofstream(dir + "/empty");
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir + "/file", dir + "/link");
    fs::create_symlink("loop-b", dir + "/loop-a");
    fs::create_symlink("loop-a", dir + "/loop-b");
    fs::create_symlink("missing", dir + "/dangling");
    fs::create_symlink("folder", dir + "/dirlink");

    struct {
        std::string path;
        bool exists;
    } cases[] = {
        {dir + "/file", true},      {dir + "/empty", true},      {dir + "/link", true},
        {dir + "/missing", false},  {"", false},                 {dir + "/folder", false},
        {dir + "/fifo", false},     {"/dev/zero", false},        {dir + "/loop-a", false},
        {dir + "/dangling", false}, {dir + "/dirlink", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::FileExists(c.path), c.exists) << c.path;
    fs::remove_all(dir);
}

TEST(Pause, WaitsAtLeastTheTimeAsked) {
    auto start = std::chrono::steady_clock::now();
    sys::Pause(100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

}  // namespace
