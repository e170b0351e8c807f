// Faults of the servers and the network, and many runs at once. These cases
// stop and start the test PostgreSQL server, so CTest runs them alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/process_watch.h"
#include "tests/support/servers.h"
#include "tests/support/silent_peer.h"
#include "tests/support/table_lock.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tool;

// How long a test waits for what it set up: a holder to take its lock, a
// sanitized probe to start, log in and wait on it. A loaded machine gives
// these no bound of their own, so it is as long as CTest's limit allows;
// a probe that ends meanwhile fails the test at once.
constexpr double kSetUpSeconds = 90;

RunResult Testdb(const std::string& command) {
    return RunProcess(NORVALIX_SOURCE_DIR "/scripts/testdb", {"testdb", command, Env("NORVALIX_DB_DIR")}, "/", {}, 60);
}

using ServerFaults = ServerSource;

TEST_F(ServerFaults, ServerStoppedAndRestartedBetweenRuns) {
    Settings s = Pg();
    std::string path = WriteSettings(s);
    const std::string ok = Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n");

    EXPECT_EQ(Run({path}).out, ok);
    ASSERT_EQ(Testdb("pg-stop").exitCode, 0);
    RunResult down = Run({path});
    EXPECT_EQ(down.exitCode, 99);
    const std::string failed = Lines(ValueLines(s, false) + kConnectFailure);
    EXPECT_EQ(down.out.substr(0, failed.size()), failed);
    ASSERT_EQ(Testdb("pg-start").exitCode, 0);
    RunResult up = Run({path});
    EXPECT_EQ(up.exitCode, 100);
    EXPECT_EQ(up.out, ok);
}

TEST_F(ServerFaults, ALockedTableEndsIn23WithTheStatementTimeout) {
    Settings s = Pg("QV_PG_STMT_TIMEOUT");
    std::string path = WriteSettings(s);
    TableLock lock("PostgreSQL", 20, kSetUpSeconds);
    ASSERT_TRUE(lock.held()) << "the holder never took the lock";

    RunResult r = Run({path});
    lock.Release();
    EXPECT_EQ(r.exitCode, 23);
    std::string head = Lines(ValueLines(s, false) + "Exception bei Datenbank Open\n" + Statement(s) + "\r\n[57014]");
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("statement timeout"), std::string::npos) << r.out;
    EXPECT_GE(r.seconds, 1.0);
    // Before the holder lets go: how long the statement itself waited is
    // counted from the server's side in the stall tests, since a sanitized
    // run's start and log-in on a loaded machine have no bound of their own.
    EXPECT_LT(r.seconds, 20.0);
}

TEST_F(ServerFaults, APeerThatNeverAnswersIsBoundedByTheConnectTimeout) {
    // libpq counts its 2 s in whole seconds of the clock, so it may give up
    // a little over 1 s after it began, or up to 3 s; MariaDB waits 2,000
    // ms. The upper bound counts the wait as the peer saw it, with 2 s for
    // the peer and the probe to be scheduled on a loaded machine.
    const struct {
        bool pg;
        double atLeast, atMost;
    } cases[] = {{true, 1.0, 5.0}, {false, 1.9, 4.0}};
    for (const auto& [pg, atLeast, atMost] : cases) {
        SilentPeer peer;
        std::string ini =
            OdbcIniWith(pg ? odbc_config::PgSource("QV_SILENT", peer.port(), "qvdb", {{"pqopt", "connect_timeout=2"}})
                           : odbc_config::MariaSource("QV_SILENT", peer.port(), "qvsystem", {{"CONN_TIMEOUT", "2"}}));
        Settings s = pg ? Pg("QV_SILENT") : Maria("QV_SILENT");
        SCOPED_TRACE(s.database);
        RunResult r = RunWith({WriteSettings(s)}, {{"ODBCINI", ini}}, 30);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 99);
        const std::string failed = Lines(ValueLines(s, false) + kConnectFailure);
        EXPECT_EQ(r.out.substr(0, failed.size()), failed);
        EXPECT_GE(r.seconds, atLeast);
        std::optional<double> waited = peer.waited();
        ASSERT_TRUE(waited.has_value()) << "the peer saw no whole wait:\n" << r.out;
        EXPECT_LE(*waited, atMost) << "the whole run took " << r.seconds << " s";
    }
}

TEST_F(ServerFaults, AKilledRunKeepsItsTraceSoFar) {
    SilentPeer peer;
    std::string ini = OdbcIniWith(odbc_config::PgSource("QV_PG_SILENT", peer.port()));
    Settings s = Pg("QV_PG_SILENT");
    // No timeout in the data source: the run waits until the caller kills it,
    // here once it has printed all it prints before the connect.
    const std::string trace =
        Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) + "End SetDbUsr\nStr GetSQL\n");
    ChildProcess tool(ToolCommand()[0], Argv({WriteSettings(s), "/D"}), dir_, {{"ODBCINI", ini}, {"TMPDIR", tmp_}});
    ASSERT_TRUE(tool.ReadUntil([&](const std::string& out) { return out == trace; }, 60));
    tool.Signal(SIGKILL);
    RunResult r = tool.Wait(10);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, trace);
}

TEST_F(ServerFaults, FiftyRunsAtOnceAreAllRightAndLeaveNoConnection) {
    Settings s = Pg();
    std::string path = WriteSettings(s);
    const std::string ok = Lines(ValueLines(s, false) + "Check DB-Connect OK (Value: 3)\n");
    constexpr int kRuns = 50;
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    auto before = FilesBelow(dir_);
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] {
            // Fifty sanitized runs share two cores: how long they take is the
            // machine's, so the bound is CTest's own.
            results[i] = RunProcess(ToolCommand()[0], Argv({path}), dir_, {{"TMPDIR", tmp_}}, 280);
        });
    for (std::thread& t : threads)
        t.join();
    int right = 0;
    for (const RunResult& r : results) {
        bool isRight = r.exitCode == 100 && r.out == ok && r.err.empty();
        right += isRight;
        EXPECT_TRUE(isRight) << r.exitCode << " after " << r.seconds << " s:\n" << r.out << r.err;
    }
    EXPECT_EQ(right, kRuns);
    EXPECT_EQ(FilesBelow(dir_), before);
    EXPECT_TRUE(fs::is_empty(tmp_));

    // Backends end a moment after their client has gone.
    std::string left;
    for (int i = 0; i < 100; ++i) {
        left = PgQuery("select count(*) from pg_stat_activity where usename = '" + s.user + "'");
        if (left == "0\n")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, "0\n");
}

// A user of the test's own on both servers, so that the sessions a test
// counts are those of its own runs, whatever else runs against the servers.
class ProbeUser {
public:
    ProbeUser() : name_("nvstop_" + std::to_string(getpid())), password_("Stop-pw-" + std::to_string(getpid())) {
        Drop();
        PgQuery("create role " + name_ + " login password '" + password_ + "'");
        PgQuery("grant connect on database qvdb to " + name_ + "; grant usage on schema qvsystem to " + name_ +
                "; grant select on qvsystem.qvs112mnd to " + name_);
        MariaQuery("create user '" + name_ + "'@'127.0.0.1' identified by '" + password_ +
                   "'; grant select on qvsystem.* to '" + name_ + "'@'127.0.0.1'");
    }
    ~ProbeUser() { Drop(); }
    ProbeUser(const ProbeUser&) = delete;
    ProbeUser& operator=(const ProbeUser&) = delete;

    Settings Of(Settings s) const {
        s.user = name_;
        s.password = password_;
        return s;
    }
    const std::string& name() const { return name_; }

private:
    void Drop() {
        PgQuery("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = '" + name_ + "'");
        PgQuery("do $$ begin if exists (select from pg_roles where rolname = '" + name_ + "') then drop owned by " +
                name_ + "; drop role " + name_ + "; end if; end $$");
        MariaQuery("drop user if exists '" + name_ + "'@'127.0.0.1'");
    }

    std::string name_;
    std::string password_;
};

// A server whose probed table another session holds locked (a TableLock
// on its driver), and how to count the probe user's sessions there.
struct LockedServer {
    Settings settings;
    std::string driver;
    std::string waiting;   // counts the user's sessions that wait on the lock
    std::string sessions;  // counts all of the user's sessions
    std::function<std::string(const std::string&)> query;
};

LockedServer PgLocked(const ProbeUser& user, const Settings& pg) {
    return {user.Of(pg), "PostgreSQL",
            "select count(*) from pg_stat_activity where usename = '" + user.name() + "' and wait_event_type = 'Lock'",
            "select count(*) from pg_stat_activity where usename = '" + user.name() + "'",
            [](const std::string& sql) { return PgQuery(sql); }};
}

LockedServer MariaLocked(const ProbeUser& user, const Settings& maria) {
    return {user.Of(maria), "MariaDB",
            "select count(*) from information_schema.processlist where user = '" + user.name() +
                "' and state like 'Waiting for table%'",
            "select count(*) from information_schema.processlist where user = '" + user.name() + "'",
            [](const std::string& sql) { return MariaQuery(sql); }};
}

std::vector<LockedServer> LockedServers(const ProbeUser& user, const Settings& pg, const Settings& maria) {
    return {PgLocked(user, pg), MariaLocked(user, maria)};
}

// How long a test's lock is held: long enough for every case of the test.
constexpr int kLockSeconds = 300;

// Until the probe waits on the lock; false, with what it did, when it ended
// instead or never got there.
testing::AssertionResult WaitsOnTheLock(ChildProcess& probe, const LockedServer& server, const TableLock& lock) {
    if (PollUntil([&] { return probe.Ended() || server.query(server.waiting) == "1\n"; }, kSetUpSeconds) &&
        !probe.Ended())
        return testing::AssertionSuccess();
    RunResult r = probe.Wait(1);
    return testing::AssertionFailure() << "the probe never waited on the lock; "
                                       << (r.timedOut ? "still running" : "exit code " + std::to_string(r.exitCode))
                                       << ", the lock holder's sessions: " << lock.Holders() << "output:\n"
                                       << r.out << r.err;
}

// Every signal whose default action ends a process, as a caller sends it to
// stop one: a monitor's SIGTERM, a terminal's SIGINT and SIGHUP, a
// watchdog's SIGQUIT or SIGABRT, an inherited alarm(), the kernel's CPU and
// file-size limits, and the rest, real-time signals included.
const std::vector<std::pair<int, const char*>> kStopSignals = {
    {SIGTERM, "SIGTERM"},   {SIGINT, "SIGINT"},           {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},   {SIGABRT, "SIGABRT"},         {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},         {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},   {SIGXCPU, "SIGXCPU"},         {SIGXFSZ, "SIGXFSZ"},
    {SIGIO, "SIGIO"},       {SIGPWR, "SIGPWR"},           {SIGSTKFLT, "SIGSTKFLT"},
    {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 5, "SIGRTMIN+5"}, {SIGRTMAX, "SIGRTMAX"},
};

// The bound of the operators: a killed probe leaves no session after
// 3 s. The tool cancels its statement (the server answers the cancel at
// once), then dies; the server ends the session when it reads the closed
// socket.
constexpr double kSessionGoneSeconds = 3;

// A monitor that ends a probe waiting on a lock, every minute, must not fill
// the server with sessions waiting for a client that is gone: the tool
// cancels its statement before it dies by the signal, whichever signal it
// is, and no other code comes out of the cancelled statement; in every way
// the driver may run it. The signal is the tool's matter, the way the
// driver's: every signal on the sources as they are, SIGTERM on the others.
TEST_F(ServerFaults, AKilledProbeLeavesNoSessionWaiting) {
    ProbeUser user;
    std::vector<LockedServer> servers;
    for (const auto& [way, entries] : kPgWays)
        servers.push_back(PgLocked(user, Pg("QV_PG" + way)));
    for (const auto& [way, entries] : kMariaWays)
        servers.push_back(MariaLocked(user, Maria("QV_MARIA" + way)));
    const std::vector<std::pair<int, const char*>> sigterm = {{SIGTERM, "SIGTERM"}};
    for (const LockedServer& server : servers) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        TableLock lock(server.driver, kLockSeconds, kSetUpSeconds);
        ASSERT_TRUE(lock.held()) << "the holder never took the lock";
        const bool asItIs = server.settings.database == "QV_PG" || server.settings.database == "QV_MARIA";
        for (const auto& [sig, name] : asItIs ? kStopSignals : sigterm) {
            SCOPED_TRACE(name);
            ChildProcess tool(ToolCommand()[0], Argv({path}), dir_, ToolEnv());
            ASSERT_TRUE(WaitsOnTheLock(tool, server, lock));
            tool.Signal(sig);
            RunResult r = tool.Wait(10);
            EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode;
            EXPECT_EQ(r.out, Lines(ValueLines(server.settings, false)));
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(PollUntil([&] { return server.query(server.sessions) == "0\n"; }, kSessionGoneSeconds))
                << "a session of the killed probe is left on the server";
        }
    }
}

// A stop may be sent to one thread of the tool (tgkill, as a debugger or a
// runtime does) rather than to the process: the main thread, busy in the
// driver, or the one that watches for stops. Each is a stop like any other.
// Before, one sent to the main thread was never acted on, and the probe
// went on waiting on the lock.
TEST_F(ServerFaults, AStopSentToAnyThreadOfTheToolIsAStop) {
    if (Launched())
        GTEST_SKIP() << "POSIX threads of the Linux build";
    ProbeUser user;
    for (const LockedServer& server : LockedServers(user, Pg(), Maria())) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        TableLock lock(server.driver, kLockSeconds, kSetUpSeconds);
        ASSERT_TRUE(lock.held()) << "the holder never took the lock";
        for (size_t which = 0;; ++which) {
            ChildProcess tool(ToolCommand()[0], Argv({path}), dir_, {{"TMPDIR", tmp_}});
            ASSERT_TRUE(WaitsOnTheLock(tool, server, lock));
            const std::vector<int> threads = ThreadsOf(tool.pid());
            ASSERT_GE(threads.size(), 2u) << "the tool's watcher is not there";
            ASSERT_EQ(threads.front(), tool.pid());
            if (which >= threads.size()) {
                tool.Signal(SIGKILL);
                tool.Wait(10);
                break;
            }
            SCOPED_TRACE(which == 0 ? "the main thread" : "thread " + std::to_string(which));
            ASSERT_EQ(syscall(SYS_tgkill, tool.pid(), threads[which], SIGTERM), 0) << std::strerror(errno);
            RunResult r = tool.Wait(10);
            EXPECT_EQ(r.signal, SIGTERM) << "exit code " << r.exitCode << (r.timedOut ? ", still waiting" : "");
            EXPECT_EQ(r.out, Lines(ValueLines(server.settings, false)));
            EXPECT_TRUE(PollUntil([&] { return server.query(server.sessions) == "0\n"; }, kSessionGoneSeconds))
                << "a session of the stopped probe is left on the server";
        }
    }
}

// A tool stopped by SIGSTOP (a job-control stop, a debugger) holds the stop
// signal that the plugin sends it pending, and its session with it, until
// the SIGKILL 2 s later: the plugin continues it, as timeout(1) does, so
// that it cancels its statement. Before, the backend still waited on the
// lock after the plugin had reported. The plugin ends the tool so at its
// deadline and when it is told to stop; the second needs no guess at how
// long the set-up takes.
TEST_F(ServerFaults, AStoppedToolIsContinuedWhenThePluginEndsItAndCancels) {
    if (CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY).size() > 1)
        GTEST_SKIP() << "POSIX job control of the Linux build";
    ProbeUser user;
    for (const LockedServer& server : LockedServers(user, Pg(), Maria())) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        TableLock lock(server.driver, kLockSeconds, kSetUpSeconds);
        ASSERT_TRUE(lock.held()) << "the holder never took the lock";
        ChildProcess plugin(CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY)[0],
                            {"check_norvalix", "-f", path, "-t", "280"}, dir_, {{"TMPDIR", tmp_}});
        ASSERT_TRUE(WaitsOnTheLock(plugin, server, lock));
        std::ifstream children("/proc/" + std::to_string(plugin.pid()) + "/task/" + std::to_string(plugin.pid()) +
                               "/children");
        int tool = 0;
        children >> tool;
        ASSERT_GT(tool, 0) << "the plugin's tool is not there";
        ASSERT_EQ(kill(tool, SIGSTOP), 0);
        ASSERT_TRUE(PollUntil([&] { return StateOf(tool) == 'T'; }, 10)) << "the tool did not stop";
        plugin.Signal(SIGTERM);
        RunResult r = plugin.Wait(30);
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_EQ(r.out.rfind("NORVALIX UNKNOWN - interrupted by SIGTERM", 0), 0u) << r.out;
        EXPECT_TRUE(PollUntil([&] { return server.query(server.sessions) == "0\n"; }, kSessionGoneSeconds))
            << "a session of the stopped tool is left on the server";
    }
}

// An engine whose own timeout comes first kills the plugin with SIGKILL, the
// plugin alone or its whole process group. The tool is in a group of its
// own, and the kernel sends it the plugin's death signal: it must be one the
// tool acts on, so that its statement is cancelled.
TEST_F(ServerFaults, AKilledPluginLeavesNoSessionWaiting) {
    if (CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY).size() > 1)
        GTEST_SKIP() << "the kernel's death signal of the Linux build";
    ProbeUser user;
    for (const LockedServer& server : LockedServers(user, Pg(), Maria())) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        TableLock lock(server.driver, kLockSeconds, kSetUpSeconds);
        ASSERT_TRUE(lock.held()) << "the holder never took the lock";
        for (bool group : {false, true}) {
            SCOPED_TRACE(group ? "its process group" : "the plugin alone");
            // In a session of its own, as an engine starts a check, so that
            // its group is not the test's.
            ChildProcess plugin(
                "setsid",
                {"setsid", CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY)[0], "-f", path, "-t", "60"}, dir_,
                {{"TMPDIR", tmp_}});
            ASSERT_TRUE(WaitsOnTheLock(plugin, server, lock));
            ASSERT_EQ(getpgid(plugin.pid()), plugin.pid());
            kill(group ? -plugin.pid() : plugin.pid(), SIGKILL);
            RunResult r = plugin.Wait(10);
            EXPECT_EQ(r.signal, SIGKILL);
            EXPECT_TRUE(PollUntil([&] { return server.query(server.sessions) == "0\n"; }, kSessionGoneSeconds))
                << "a session of the probe is left on the server";
        }
    }
}

// A caller that ignores a signal for its child (nohup: SIGHUP; a background
// job of a shell without job control: SIGINT and SIGQUIT) relies on the
// child ignoring it too: the probe goes on to its result.
TEST_F(ServerFaults, ASignalIgnoredAtStartStaysIgnored) {
    if (Launched())
        GTEST_SKIP() << "POSIX signals of the Linux build";
    ProbeUser user;
    const std::vector<int> ignored = {SIGHUP, SIGINT, SIGQUIT};
    for (const LockedServer& server : LockedServers(user, Pg(), Maria())) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        TableLock lock(server.driver, kLockSeconds, kSetUpSeconds);
        ASSERT_TRUE(lock.held()) << "the holder never took the lock";
        ChildProcess tool("/bin/sh", {"sh", "-c", "trap '' HUP INT QUIT && exec \"$0\" \"$@\"", ToolCommand()[0], path},
                          dir_, {{"TMPDIR", tmp_}});
        ASSERT_TRUE(WaitsOnTheLock(tool, server, lock));
        for (int sig : ignored) {
            SCOPED_TRACE(sig);
            unsigned long long bit = 1ULL << (sig - 1);
            EXPECT_NE(StatusMask(tool.pid(), "SigIgn") & bit, 0u);
            tool.Signal(sig);
            // Taken and dropped, before the lock is released: a stop would
            // end the run at once.
            EXPECT_TRUE(PollUntil([&] { return (StatusMask(tool.pid(), "ShdPnd") & bit) == 0; }, 10));
        }
        lock.Release();
        RunResult r = tool.Wait(30);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 100);
        EXPECT_EQ(r.out, Lines(ValueLines(server.settings, false) + "Check DB-Connect OK (Value: 3)\n"));
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
