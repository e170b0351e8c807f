// Settings files as they come: missing, not a regular file, unreadable,
// incomplete, huge or full of noise. Each ends in a code of the table.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace {

using namespace tool;

TEST_F(Blackbox, PathsThatAreNoFileEndIn97) {
    fs::create_directory(dir_ + "/folder");
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("loop-b", dir_ + "/loop-a");
    fs::create_symlink("loop-a", dir_ + "/loop-b");
    fs::create_symlink("missing.ini", dir_ + "/dangling");
    std::vector<std::string> paths = {"missing.ini", "folder", "fifo", "loop-a", "dangling"};
    if (!Launched()) {
        paths.push_back("/dev/zero");  // a device: reading it would never end
        // procfs and sysfs call their files regular. /proc/kmsg blocks and
        // drains the kernel's log; /proc/self/mem fails every read.
        for (const char* kernel : {"/proc/kmsg", "/proc/self/mem", "/sys/kernel/uevent_seqnum"})
            if (fs::exists(kernel))
                paths.push_back(kernel);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RunResult r = Run({path});
        EXPECT_EQ(r.exitCode, 97);
        EXPECT_EQ(r.out, Lines(kNotFound));
    }
}

TEST_F(Blackbox, EachMissingSettingEndsIn5) {
    Settings s;
    for (const char* key : {"LOGIN", "PASS", "DATABASE", "DB_SYSTEM"}) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(std::string(key) + (debug ? " /D" : ""));
            std::string path = WriteSettings(s, {key});
            Settings shown = s;
            if (std::string(key) == "LOGIN")
                shown.user = "";
            if (std::string(key) == "DATABASE")
                shown.database = "";
            if (std::string(key) == "DB_SYSTEM")
                shown.system = "";
            RunResult r = debug ? Run({path, "/D"}) : Run({path});
            EXPECT_EQ(r.exitCode, 5);
            std::string expected = ValueLines(shown, debug) + kSettingEmpty;
            if (debug)
                expected = "  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + expected;
            EXPECT_EQ(r.out, Lines(expected));
        }
    }
}

TEST_F(Blackbox, FilesWithoutSettingsEndIn5) {
    const Settings none{"", "", "", ""};
    struct Case {
        const char* name;
        std::string content;
        Settings shown;
    } cases[] = {
        {"empty file", "", none},
        {"one line", "1;LOGIN;qvuser\n", none},
        {"values empty", "1;a;\n1;LOGIN;\n2;b;\n2;PASS\n", {"\n", "", "", ""}},
        {"a 0x1A before the settings", std::string("\x1a") + SettingsText(Settings{}), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.ini", c.content);
        RunResult r = Run({"bad.ini"});
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_EQ(r.out, Lines(ValueLines(c.shown, false) + kSettingEmpty));
    }
}

TEST_F(Blackbox, AFileThatCannotBeOpenedEndsIn5) {
    if (Launched() && geteuid() == 0)
        GTEST_SKIP() << "root opens every file, and a launcher cannot run the tool as another user";
    std::string path = WriteSettings(Settings{});
    fs::permissions(dir_ + "/" + path, fs::perms::none);
    RunResult r;
    if (geteuid() != 0) {
        r = Run({path});
    } else {
        // Root opens any file: run the tool as nobody instead.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::map<std::string, std::string> env = env_;
        std::vector<std::string> argv = AsNobody(env);
        ASSERT_FALSE(argv.empty()) << "no user nobody to run the tool as";
        argv.push_back(CopyForNobody(NORVALIX_BINARY));
        argv.push_back(path);
        r = RunProcess(argv[0], argv, dir_, env);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, ValueLines(Settings{"", "", "", ""}, false) + kSettingEmpty);
}

// Settings handed over through a pipe that the caller holds open are read as
// a file: `gpg -d QV.INI.gpg | norvalix /dev/stdin`, or a pipe as /dev/fd/N.
// A named FIFO is still no file, whether named itself or as /dev/stdin, since
// nothing says that a writer will come; a pipe of more than 1 MiB, as one
// that never ends, is none either.
TEST_F(SQLiteSource, APipeTheCallerHoldsOpenIsReadAsAFile) {
    if (Launched())
        GTEST_SKIP() << "pipes as /dev/stdin and /dev/fd/N are the Linux build's";
    Settings s = Lite();
    std::string path = WriteSettings(s);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    const std::string success = Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n");
    const std::string empty = Lines(ValueLines(Settings{"", "", "", ""}, false) + kSettingEmpty);
    struct Case {
        const char* name;
        std::string script;  // $0 is the tool
        int exitCode;
        std::string out;
    } cases[] = {
        {"/dev/stdin", "cat qv.ini | exec \"$0\" /dev/stdin", 100, success},
        {"/dev/fd/5", "exec \"$0\" /dev/fd/5 5< <(cat qv.ini)", 100, success},
        {"/proc/self/fd/7", "exec \"$0\" /proc/self/fd/7 7< <(cat qv.ini)", 100, success},
        {"a writer that takes its time", "{ sleep 0.5; cat qv.ini; } | exec \"$0\" /dev/stdin", 100, success},
        // 1,000,000 bytes of records that stop no lookup, then the settings.
        {"the settings after a megabyte of records",
         "{ yes '1;a;' | head -n 200000; cat qv.ini; } | exec \"$0\" /dev/stdin", 100, success},
        {"an empty pipe", "true | exec \"$0\" /dev/stdin", 5, empty},
        {"exactly 1 MiB", "head -c 1048576 /dev/zero | exec \"$0\" /dev/stdin", 5, empty},
        {"more than 1 MiB", "head -c 1048577 /dev/zero | exec \"$0\" /dev/stdin", 97, Lines(kNotFound)},
        {"a pipe that never ends", "yes | exec \"$0\" /dev/stdin", 97, Lines(kNotFound)},
        {"a named FIFO with a writer", "cat qv.ini >fifo & exec \"$0\" fifo", 97, Lines(kNotFound)},
        {"a named FIFO as /dev/stdin", "cat qv.ini >fifo & exec \"$0\" /dev/stdin <fifo", 97, Lines(kNotFound)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Traces before = TracesNow();
        RunResult r = RunProcess("/bin/bash", {"bash", "-c", k.script, ToolCommand()[0]}, dir_, ToolEnv(), 60);
        ExpectNoTrace(r, before);
        EXPECT_EQ(r.exitCode, k.exitCode);
        EXPECT_EQ(r.out, k.out);
    }
    (void)path;
}

TEST_F(Blackbox, AllSettingsReachTheConnectionOpen) {
    // Only the data source is unknown; a configured [Default] source must not
    // stand in for it.
    Settings s;
    s.database = "QV_NO_SUCH_SOURCE";
    std::string path = WriteSettings(s);
    RunResult r = Run({path});
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.out, Lines(ValueLines(s, false) + "Exception bei DB QUARVELLO Open\n"
                                                   "[IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n"));
}

TEST_F(Blackbox, SettingsAreUsedExactlyAsRead) {
    Settings s;
    s.user = " a user=with;odd ";
    s.database = "QV_NO_SUCH_SOURCE";
    s.system = "access";
    s.password = "%s%n%x";
    std::string path = WriteSettings(s);
    RunResult r = Run({path, "/D"});
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.out, Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) +
                           "End SetDbUsr\nStr GetSQL\nException bei DB QUARVELLO Open\n"
                           "[IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n"));
}

// Filler records that stop no lookup: a head field and a number other than 0.
std::string Filler(size_t bytes) {
    std::string record = "7;filler;\r\n7;FILLER;" + std::string(60, 'x') + "\r\n";
    std::string text;
    text.reserve(bytes + record.size());
    while (text.size() < bytes)
        text += record;
    return text;
}

TEST_F(Blackbox, ALargeSettingsFileIsReadInConstantMemory) {
    Settings s;
    s.database = "QV_NO_SUCH_SOURCE";
    Write("small.ini", SettingsText(s));
    Write("large.ini", Filler(50u << 20) + SettingsText(s));
    const std::string expected =
        Lines(ValueLines(s, false) + kConnectFailure + "IM002] Data source name not found: 'QV_NO_SUCH_SOURCE'\n\n");
    RunResult small = Run({"small.ini"});
    // Four lookups read 200 MB, at a cost per byte that the sanitized debug
    // build multiplies many times over; the bound is CTest's own.
    RunResult large = RunWith({"large.ini"}, {}, 280);
    EXPECT_EQ(small.out, expected);
    EXPECT_EQ(large.out, expected);
    EXPECT_EQ(large.exitCode, 99);
    // AddressSanitizer holds freed memory back in quarantine, so the peak
    // of a sanitized build grows with the work done, not with what is kept.
#ifndef __SANITIZE_ADDRESS__
    if (!Launched()) {
        EXPECT_LT(large.maxRssKb - small.maxRssKb, 4096) << small.maxRssKb << " KB, then " << large.maxRssKb << " KB";
    }
#endif
    RecordProperty("peak_rss_kb_small", std::to_string(small.maxRssKb));
    RecordProperty("peak_rss_kb_50mb", std::to_string(large.maxRssKb));
    RecordProperty("seconds_50mb", std::to_string(large.seconds));
}

TEST_F(Blackbox, BadSettingsFilesEndInACodeOfTheTable) {
    std::mt19937 random(42);
    std::string noise;
    for (int i = 0; i < 65536; ++i)
        noise += static_cast<char>(random() % 256);
    Settings longValues;
    longValues.user = std::string(10000, 'u');
    longValues.password = std::string(10000, 'p');
    longValues.database = std::string(10000, 'd');
    Settings oddSource;
    oddSource.database = "QV;X={y} %s%n'\"";
    struct {
        const char* name;
        std::string content;
        std::set<int> codes;
    } cases[] = {
        {"random bytes", noise, {5, 99}},
        {"NUL bytes", std::string(4096, '\0'), {5}},
        {"NUL bytes inside the settings", std::string("1;s;\n1;LOGIN;\0u\n", 17) + SettingsText(Settings{}), {5}},
        // The first record stops every lookup: its value names the source.
        {"one line without a line feed", std::string(100000, 'a'), {99}},
        {"separators only", std::string(20000, ';'), {5}},
        {"separators and line feeds", [] {
             std::string t;
             for (int i = 0; i < 2000; ++i)
                 t += ";;;\n;\n;;\n";
             return t;
         }(), {99}},
        {"values of 10,000 characters", SettingsText(longValues), {5}},
        {"a data source name full of specials", SettingsText(oddSource), {99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.ini", c.content);
        RunResult r = Run({"bad.ini"});
        EXPECT_EQ(c.codes.count(r.exitCode), 1u) << r.exitCode << "\n" << r.out;
    }
    // The name is shown as it was read, and refused.
    Write("odd.ini", SettingsText(oddSource));
    EXPECT_EQ(Run({"odd.ini"}).out,
              Lines(ValueLines(oddSource, false) + kConnectFailure + "IM002] Data source name not found: '" +
                    oddSource.database + "'\n\n"));
}

}  // namespace

namespace {

using namespace tool;

// Every lookup stops at the first record here, which holds the password: it
// is then every setting, and no value line may show it.
TEST_F(Blackbox, NoValueLineShowsThePassword) {
    const std::string password = "Collapse-Secret-9";
    secrets_.insert(password);
    Write("qv.ini", "[Kennwort]\n2;PASS;" + password + "\n1;B;\n1;LOGIN;qvuser\n");
    RunResult r = Run({"qv.ini", "/D"});
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.out, Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n"
                           "  DbUsr  = '********'\n  DbPwd  = '********'\n  DbName = '********'\n"
                           "  DbSys  = '********'\nEnd SetDbUsr\nStr GetSQL\nException bei DB QUARVELLO Open\n"
                           "[IM002] ******** (withheld: the text contains the password)\n\n"));
}

// A value that holds the password is masked by the rule that withholds a
// driver's text: anywhere, or for a password of fewer than four characters
// where it stands as a word of its own.
TEST_F(Blackbox, AValueThatHoldsThePasswordIsMasked) {
    struct {
        Settings settings;
        Settings shown;
    } cases[] = {
        {{"xSecretPw9x", "SecretPw9", "QV_NONE", "POSTGRES"}, {"********", "", "QV_NONE", "POSTGRES"}},
        {{"qvuser", "SecretPw9", "QV_SecretPw9_DSN", "POSTGRES"}, {"qvuser", "", "********", "POSTGRES"}},
        {{"qvuser", "SecretPw9", "QV_NONE", "SecretPw9!"}, {"qvuser", "", "QV_NONE", "********"}},
        {{"qv pw user", "pw", "QV_NONE", "ACCESS"}, {"********", "", "QV_NONE", "ACCESS"}},
        {{"qvpwuser", "pw", "QV_NONE", "ACCESS"}, {"qvpwuser", "", "QV_NONE", "ACCESS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.user + " / " + c.settings.password);
        // A short password may stand inside another word of the output.
        Write("qv.ini", SettingsText(c.settings));
        RunResult r = Run({"qv.ini"});
        EXPECT_EQ(r.exitCode, 99);
        const std::string lines = Lines(ValueLines(c.shown, false));
        EXPECT_EQ(r.out.substr(0, lines.size()), lines);
        if (c.settings.password.size() >= 4) {
            EXPECT_EQ(r.out.find(c.settings.password), std::string::npos) << r.out;
        }
    }
}

}  // namespace
