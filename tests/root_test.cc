// Cases that need root, for a mount namespace of their own: the tier "root"
// of scripts/test, which runs as root. No server is needed.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
