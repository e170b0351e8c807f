// The plugin's settings from a command, where only root can look: into the
// undumpable plugin and tool, and at them run as another user.
#include "tests/support/settings_command.h"

namespace {

using namespace plugin_test;
using namespace settings_command;
using namespace tool;

// The tool gets the settings as /dev/fd/3: a memory file sealed against
// writes, growth and shrinking, and no other descriptor of the plugin's.
// The command gets no terminal, /dev/null as its input, and a session of
// its own. Only root may look into the plugin and the tool, which make
// themselves undumpable.
TEST_F(SettingsCommandTest, TheToolGetsASealedMemoryFileAndTheCommandNoTerminal) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may look into the undumpable plugin and tool (the root tier)";
    Settings s = Fault("HANG_FETCH");
    std::string plain = Plaintext(s);
    std::string report = base_ + "/command.txt";
    Script("inspect", "{ readlink /proc/$$/fd/0; cut -d' ' -f6,7 /proc/$$/stat; echo $$; ls /proc/$$/fd; } >'" +
                          report + "'\nexec cat " + plain);
    std::vector<std::string> toolFds;
    std::vector<std::string> toolArgv;
    int seals = -1;
    std::string contents;
    Check c = Plugin({"--settings-command", dir_ + "/inspect", "-t", "3"}, 30, [&](Watcher& watcher) {
        auto tool = TheTool(watcher, 20);
        if (!tool)
            return;
        toolArgv = tool->argv;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string fd = "/proc/" + std::to_string(tool->pid) + "/fd";
        std::error_code ec;
        for (fs::directory_iterator it(fd, ec), end; !ec && it != end; it.increment(ec))
            toolFds.push_back(it->path().filename().string() + " " + fs::read_symlink(it->path(), ec).string());
        int memory = open((fd + "/3").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory >= 0) {
            seals = fcntl(memory, F_GET_SEALS);
            char buffer[4096];
            ssize_t n = read(memory, buffer, sizeof buffer);
            if (n > 0)
                contents.assign(buffer, static_cast<size_t>(n));
            close(memory);
        }
    });
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_EQ(toolArgv, (std::vector<std::string>{NORVALIX_BINARY, "/dev/fd/3"}));
    // Its own descriptors come after these: the stop pipe, the ODBC
    // configuration's memory files.
    EXPECT_NE(std::find(toolFds.begin(), toolFds.end(), "0 /dev/null"), toolFds.end()) << ::testing::PrintToString(toolFds);
    EXPECT_NE(std::find(toolFds.begin(), toolFds.end(), "3 /memfd:norvalix-settings (deleted)"), toolFds.end())
        << ::testing::PrintToString(toolFds);
    EXPECT_EQ(std::count_if(toolFds.begin(), toolFds.end(),
                            [](const std::string& fd) { return fd.find("norvalix-settings") != std::string::npos; }),
              1)
        << ::testing::PrintToString(toolFds);
    EXPECT_EQ(seals, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    EXPECT_EQ(contents, SettingsText(s));
    std::ifstream in(report);
    std::string stdinTarget, session, tty, pid;
    in >> stdinTarget >> session >> tty >> pid;
    EXPECT_EQ(stdinTarget, "/dev/null");
    EXPECT_EQ(session, pid) << "the command leads a session of its own";
    EXPECT_EQ(tty, "0") << "the command has a controlling terminal";
    std::vector<std::string> fds;
    for (std::string fd; in >> fd;)
        fds.push_back(fd);
    // The shell keeps its script open as it reads it; nothing of the plugin's.
    for (const std::string& fd : fds)
        EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || std::stoi(fd) >= 10) << ::testing::PrintToString(fds);
}

// Another process of the check's user can read neither the plugin's memory
// nor the tool's: both are undumpable, so the kernel gives their /proc files
// (mem, environ, fd) to root. Run as nobody, the plugin's and the tool's are
// root's; the command's, an ordinary program, are nobody's.
// (The sanitized build stays dumpable, for LeakSanitizer, and has no such test.)
#ifndef __SANITIZE_ADDRESS__
TEST_F(SettingsCommandTest, ThePluginAndTheToolAreNotDumpable) {
    if (geteuid() != 0)
        GTEST_SKIP() << "runs the plugin as nobody, which only root may do";
    REQUIRE_SQLITE();
    RunAsNobody();
    fs::permissions(dir_, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    // A database nobody can read; the trace's pauses keep the tool alive
    // for a second.
    fs::copy_file(local_odbc::Dir() + "/qv.db", base_ + "/qv.db");
    fs::permissions(base_ + "/qv.db", fs::perms::others_read, fs::perm_options::add);
    WriteOdbc(odbc_config::SqliteSource("QV_NOBODY", base_ + "/qv.db"));
    Settings s = Lite("QV_NOBODY");
    std::string plain = Plaintext(s);
    fs::permissions(dir_ + "/" + plain, fs::perms::others_read, fs::perm_options::add);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    std::map<std::string, long> owners;
    auto owner = [](int pid) {
        struct stat info;
        return stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &info) == 0 ? static_cast<long>(info.st_uid)
                                                                                      : -1L;
    };
    Check c = Plugin({"--settings-command", "cat " + plain, "-v"}, 30, [&](Watcher& watcher) {
        auto tool = TheTool(watcher, 20);
        auto plugin = watcher.Plugin();
        if (!tool || !plugin)
            return;
        owners["plugin"] = owner(plugin->pid);
        owners["tool"] = owner(tool->pid);
    });
    EXPECT_EQ(c.state, "OK") << c.run.out;
    EXPECT_EQ(owners["plugin"], 0);
    EXPECT_EQ(owners["tool"], 0);
}
#endif

}  // namespace
