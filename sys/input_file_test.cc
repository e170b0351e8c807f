#include "sys/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvalix-sf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(InputFileTest, OnlyARegularFileCounts) {
    std::ofstream(dir_ + "/file") << "x";
    std::ofstream(dir_ + "/empty");
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir_ + "/file", dir_ + "/link");
    fs::create_symlink("loop-b", dir_ + "/loop-a");
    fs::create_symlink("loop-a", dir_ + "/loop-b");
    fs::create_symlink("missing", dir_ + "/dangling");
    fs::create_symlink("folder", dir_ + "/dirlink");
    fs::create_symlink("fifo", dir_ + "/fifolink");

    struct {
        std::string path;
        bool regular;
    } cases[] = {
        {dir_ + "/file", true},
        {dir_ + "/empty", true},
        {dir_ + "/link", true},
        {dir_ + "/missing", false},
        {"", false},
        {dir_ + "/folder", false},
        // The open of a FIFO without a writer must not wait for one.
        {dir_ + "/fifo", false},
        {dir_ + "/fifolink", false},
        {"/dev/zero", false},
        {"/dev/null", false},
        {dir_ + "/loop-a", false},
        {dir_ + "/dangling", false},
        {dir_ + "/dirlink", false},
        // procfs and sysfs call their files regular; reading them may block
        // (/proc/kmsg) or drain what others need.
        {"/proc/self/status", false},
        {"/proc/self/mem", false},
        {"/sys/kernel/uevent_seqnum", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::InputFile(c.path).IsRegular(), c.regular) << c.path;
}

TEST_F(InputFileTest, EveryReadStartsAtTheBeginningOfTheOneOpenFile) {
    const std::string path = dir_ + "/qv.ini";
    std::string content(200000, 'a');
    content += "\nthe end\n";
    std::ofstream(path, std::ios::binary) << content;
    sys::InputFile file(path);
    ASSERT_TRUE(file.IsRegular());
    EXPECT_EQ(ReadAll(file.Rewound()), content);
    // Once open, the file read is the one opened, whatever the path names now.
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::istream& again = file.Rewound();
    std::string start(10, '\0');
    again.read(&start[0], 10);
    EXPECT_EQ(start, content.substr(0, 10));
    EXPECT_EQ(ReadAll(file.Rewound()), content);
}

// A reader that must refuse what it cannot read to its end needs to tell a
// path that names nothing from one that names something else than a file.
TEST_F(InputFileTest, SaysWhetherThePathNamesAnythingAndHowLargeTheFileIs) {
    std::ofstream(dir_ + "/file") << "12345";
    std::ofstream(dir_ + "/locked") << "123";
    fs::permissions(dir_ + "/locked", fs::perms::none);
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("missing", dir_ + "/dangling");
    struct {
        std::string path;
        bool exists;
        long long size;
    } cases[] = {
        {dir_ + "/file", true, 5},
        {dir_ + "/missing", false, -1},
        {dir_ + "/missing/below", false, -1},
        {dir_ + "/file/below", false, -1},
        {dir_ + "/dangling", false, -1},
        {dir_ + "/folder", true, -1},
        {dir_ + "/fifo", true, -1},
        {"/dev/zero", true, -1},
        {"", false, -1},
    };
    for (const auto& c : cases) {
        sys::InputFile file(c.path);
        EXPECT_EQ(file.Exists(), c.exists) << c.path;
        EXPECT_EQ(file.Size(), c.size) << c.path;
    }
    EXPECT_TRUE(sys::InputFile(dir_ + "/file").IsOpen());
    // Root may open anything.
    sys::InputFile locked(dir_ + "/locked");
    EXPECT_TRUE(locked.Exists());
    EXPECT_EQ(locked.Size(), 3);
    EXPECT_EQ(locked.IsOpen(), geteuid() == 0);
}

TEST_F(InputFileTest, WhatIsNoFileReadsAsEmpty) {
    sys::InputFile file(dir_ + "/missing");
    EXPECT_FALSE(file.IsRegular());
    EXPECT_EQ(ReadAll(file.Rewound()), "");
}

}  // namespace
