// Cases that need root, for a mount namespace of their own: the tier "root"
// of scripts/test, which runs as root. No server is needed.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace {

using namespace tool;

// Runs the tool in a mount namespace of its own, after a command that sets
// the namespace up, "$1" and "$2" its two words; a copy of the tool in the
// test's folder runs, since a mount may hide the checkout (the passwd home
// of root holds one). Skips where there is no such namespace.
class MountedSource : public SQLiteSource {
protected:
    void SetUp() override {
        SQLiteSource::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        if (Launched())
            GTEST_SKIP() << "the Windows build asks its driver manager for the sources";
        RunResult probe = RunProcess("unshare", {"unshare", "--mount", "--propagation", "private", "true"}, dir_);
        if (probe.exitCode != 0)
            GTEST_SKIP() << "no mount namespace of its own here (needs root): " << probe.err;
        tool_ = base_ + "/norvalix";
        fs::copy_file(ToolCommand()[0], tool_);
    }

    RunResult RunMounted(const std::string& mount, const std::string& first, const std::string& second,
                         const std::vector<std::string>& args, const std::map<std::string, std::string>& extra) {
        std::vector<std::string> argv = {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                         mount + " && shift 2 && exec \"$@\"", "sh", first, second, tool_};
        argv.insert(argv.end(), args.begin(), args.end());
        const Traces before = TracesNow();
        RunResult r = RunProcess("unshare", argv, dir_, ToolEnv(extra), 30);
        ExpectNoTrace(r, before);
        return r;
    }

    std::string tool_;
};

// unixODBC reads a user's sources from .odbc.ini in the home folder of the
// user's passwd entry, whatever $HOME says; the tool must find what the
// driver manager finds. A source that only $HOME's file names is unknown to
// it, which would connect through [Default] instead. The passwd home is the
// machine's, so a folder of the test's stands in for it.
TEST_F(MountedSource, TheUsersSourcesAreWhereTheDriverManagerReadsThem) {
    const passwd* user = getpwuid(getuid());
    if (user == nullptr || user->pw_dir == nullptr || !fs::is_directory(user->pw_dir))
        GTEST_SKIP() << "this user has no home folder to stand in for";
    const std::string passwdHome = user->pw_dir;
    const std::string database = local_odbc::Dir() + "/qv.db";
    fs::create_directories(base_ + "/home");
    fs::create_directories(base_ + "/variable");
    odbc_config::Write(base_ + "/home/.odbc.ini", odbc_config::SqliteSource("QV_PASSWD_HOME", database));
    odbc_config::Write(base_ + "/variable/.odbc.ini", odbc_config::SqliteSource("QV_HOME_VARIABLE", database));
    struct {
        const char* dsn;
        int exitCode;
        std::string tail;
    } cases[] = {
        {"QV_PASSWD_HOME", 100, "Check DB-Connect OK (Value: 3)\n"},
        {"QV_HOME_VARIABLE", 99, kConnectFailure + "IM002] Data source name not found: 'QV_HOME_VARIABLE'\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        Settings s = Lite(c.dsn);
        // An empty ODBCINI counts as none, for the driver manager as for the tool.
        RunResult r = RunMounted("mount --bind \"$1\" \"$2\"", base_ + "/home", passwdHome, {WriteSettings(s)},
                                 {{"ODBCINI", ""}, {"HOME", base_ + "/variable"}});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, ValueLines(s, false) + c.tail);
    }
}

// A file of the kernel's own file systems may call itself regular and
// empty, and then wait for ever when it is read: tracefs's trace_pipe does,
// and its every read takes what another tracer needs. As the driver
// manager's configuration it is refused before anything reads it, and as
// the settings file it is no file. Before, only procfs and sysfs were told
// apart, and unixODBC waited in its read of trace_pipe for ever.
TEST_F(MountedSource, AKernelFileIsNoFileToRead) {
    const std::string tracing = base_ + "/tracing";
    fs::create_directory(tracing);
    const std::string mount = "mount -t tracefs \"$1\" \"$2\"";
    const std::string pipe = tracing + "/trace_pipe";
    Settings s = Lite();
    RunResult config = RunMounted(mount, "nodev", tracing, {WriteSettings(s)}, {{"ODBCINI", pipe}});
    EXPECT_FALSE(config.timedOut) << "a read of trace_pipe waited";
    EXPECT_EQ(config.exitCode, 99);
    EXPECT_EQ(config.out, ValueLines(s, false) + kConnectFailure + "HY000] The ODBC configuration file '" + pipe +
                              "' is not a regular file\n\n");
    RunResult settings = RunMounted(mount, "nodev", tracing, {pipe}, {});
    EXPECT_FALSE(settings.timedOut) << "a read of trace_pipe waited";
    EXPECT_EQ(settings.exitCode, 97);
    EXPECT_EQ(settings.out, kNotFound);
}

// The descriptors that a caller left open above the standard streams reach
// neither the tool nor its driver: not those of the tool's own caller, nor
// those of an engine that runs the plugin. As root, to look into the tool,
// which makes itself unreadable to its own user. Before, an engine's 7, 10
// and 251 were open in the tool.
class CallerDescriptors : public Blackbox {
protected:
    void SetUp() override {
        Blackbox::SetUp();
        UseFaultDriver({"HANG_FETCH"});
        env_["TMPDIR"] = tmp_;
        if (Launched())
            GTEST_SKIP() << "POSIX descriptors of the Linux build";
        if (geteuid() != 0)
            GTEST_SKIP() << "only root may look into the tool";
    }

    // What the descriptors of process pid lead to.
    static std::vector<std::string> Descriptors(int pid) {
        std::vector<std::string> targets;
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec))
            targets.push_back(fs::read_symlink(it->path(), ec).string());
        return targets;
    }

    static std::string ExeOf(int pid) {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    }
};

TEST_F(CallerDescriptors, NoneOfTheCallersReachTheTool) {
    const std::string marker = base_ + "/marker";
    odbc_config::Write(marker, "open in the caller\n");
    const std::string path = WriteSettings(Fault("HANG_FETCH"));
    const std::string opens = "exec 7<\"$0\" 10<\"$0\" 251<\"$0\" && exec \"$@\"";
    for (bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "through the plugin" : "the tool");
        // bash, since sh takes single-digit descriptors only.
        std::vector<std::string> argv = {"/bin/bash", "-c", opens, marker};
        const std::string checker = CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY)[0];
        if (plugin)
            argv.insert(argv.end(), {checker, "-f", path, "-t", "60"});
        else
            argv.insert(argv.end(), {ToolCommand()[0], path});
        ChildProcess run(argv[0], argv, dir_, env_);
        int tool = 0;
        const std::string binary =
            fs::canonical(plugin ? fs::path(checker).parent_path() / "norvalix" : fs::path(ToolCommand()[0])).string();
        // The tool, once it has set its process up: it takes the stop
        // signals after that.
        const unsigned long long term = 1ULL << (SIGTERM - 1);
        ASSERT_TRUE(PollUntil(
            [&] {
                if (run.Ended())
                    return true;
                if (plugin) {
                    std::ifstream children("/proc/" + std::to_string(run.pid()) + "/task/" +
                                           std::to_string(run.pid()) + "/children");
                    children >> tool;
                } else {
                    tool = run.pid();
                }
                return tool > 0 && ExeOf(tool) == binary &&
                       ((StatusMask(tool, "SigCgt") | StatusMask(tool, "SigBlk")) & term) != 0;
            },
            60));
        if (run.Ended()) {
            RunResult r = run.Wait(1);
            FAIL() << "the run ended before it could be looked into: " << r.exitCode << "\n" << r.out << r.err;
        }
        ASSERT_GT(tool, 0);
        // The caller's three are still open where the caller runs.
        if (plugin) {
            const std::vector<std::string> own = Descriptors(run.pid());
            EXPECT_EQ(std::count(own.begin(), own.end(), marker), 3) << ::testing::PrintToString(own);
        }
        for (const std::string& target : Descriptors(tool))
            EXPECT_NE(target, marker) << "a caller's descriptor reached the tool";
        run.Signal(SIGTERM);
        run.Wait(30);
    }
}

}  // namespace
