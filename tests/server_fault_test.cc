// Faults of the servers and the network, and many runs at once. These cases
// stop and start the test PostgreSQL server, so CTest runs them alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>

#include <functional>
#include <thread>

#include "tests/silent_peer.h"
#include "tests/tool.h"

namespace {

using namespace tool;

std::string PgBin(const std::string& name) {
    return Env("NORVALIX_PG_BIN") + "/" + name;
}

// A query as the superuser through the server's unix socket.
std::string PgQuery(const std::string& sql, const std::string& database = "qvdb") {
    RunResult r = RunProcess("runuser",
                             {"runuser", "-u", "postgres", "--", PgBin("psql"), "-X", "-Atq", "-h",
                              Env("NORVALIX_PG_SOCKET_DIR"), "-p", Env("NORVALIX_PG_PORT"), "-d", database, "-c", sql},
                             "/", {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A query as root through MariaDB's unix socket.
std::string MariaQuery(const std::string& sql) {
    RunResult r = RunProcess(
        "mariadb",
        {"mariadb", "--no-defaults", "--socket=" + Env("NORVALIX_MARIA_SOCKET"), "-u", "root", "-N", "-B", "-e", sql},
        "/", {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Ends the sessions that hold a test's lock: killing their client leaves the
// server's side sleeping, with the lock, for the next test to wait on.
void EndLockHolders() {
    PgQuery(
        "select count(pg_terminate_backend(pid)) from pg_stat_activity where query like '%pg_sleep%' "
        "and pid <> pg_backend_pid()");
    for (std::istringstream ids(MariaQuery("select id from information_schema.processlist "
                                           "where info like '%sleep(30)%' and id <> connection_id()"));
         ;) {
        std::string id;
        if (!std::getline(ids, id))
            break;
        if (!id.empty())
            MariaQuery("kill " + id);
    }
}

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
    int holder =
        StartProcess("runuser", {"runuser", "-u", "postgres", "--", PgBin("psql"), "-X", "-q", "-h",
                                 Env("NORVALIX_PG_SOCKET_DIR"), "-p", Env("NORVALIX_PG_PORT"), "-d", "qvdb", "-c",
                                 "lock table qvsystem.qvs112mnd in access exclusive mode; "
                                 "select pg_sleep(20)"});
    for (int i = 0; i < 100 && PgQuery("select count(*) from pg_locks where mode = 'AccessExclusiveLock' "
                                       "and relation = 'qvsystem.qvs112mnd'::regclass and granted") != "1\n";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    RunResult r = Run({path});
    StopProcess(holder);
    EndLockHolders();
    EXPECT_EQ(r.exitCode, 23);
    std::string head = Lines(ValueLines(s, false) + "Exception bei Datenbank Open\n" + Statement(s) + "\r\n[57014]");
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("statement timeout"), std::string::npos) << r.out;
    EXPECT_GE(r.seconds, 1.0);
    EXPECT_LT(r.seconds, 10.0);
}

TEST_F(ServerFaults, APeerThatNeverAnswersIsBoundedByTheConnectTimeout) {
    SilentPeer peer;
    std::string port = std::to_string(peer.port());
    std::string ini = OdbcIniWith("[QV_PG_SILENT]\nDriver = NV PostgreSQL\nServername = 127.0.0.1\nPort = " + port +
                                  "\nDatabase = qvdb\nSSLmode = disable\nCommLog = 0\npqopt = connect_timeout=2\n\n"
                                  "[QV_MARIA_SILENT]\nDriver = NV MariaDB\nSERVER = 127.0.0.1\nPORT = " +
                                  port + "\nCONN_TIMEOUT = 2\n");
    // libpq counts its 2 s in whole seconds of the clock, so it may give up
    // a little over 1 s after it began; MariaDB waits 2,000 ms.
    const struct {
        Settings settings;
        double atLeast;
    } cases[] = {{Pg("QV_PG_SILENT"), 1.0}, {Maria("QV_MARIA_SILENT"), 1.9}};
    for (const auto& [s, atLeast] : cases) {
        SCOPED_TRACE(s.database);
        RunResult r = RunWith({WriteSettings(s)}, {{"ODBCINI", ini}}, 30);
        EXPECT_EQ(r.exitCode, 99);
        const std::string failed = Lines(ValueLines(s, false) + kConnectFailure);
        EXPECT_EQ(r.out.substr(0, failed.size()), failed);
        EXPECT_GE(r.seconds, atLeast);
        EXPECT_LT(r.seconds, 8.0);
    }
}

TEST_F(ServerFaults, AKilledRunKeepsItsTraceSoFar) {
    SilentPeer peer;
    std::string ini = OdbcIniWith("[QV_PG_SILENT]\nDriver = NV PostgreSQL\nServername = 127.0.0.1\nPort = " +
                                  std::to_string(peer.port()) + "\nDatabase = qvdb\nSSLmode = disable\nCommLog = 0\n");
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
            results[i] = RunProcess(ToolCommand()[0], Argv({path}), dir_, {{"TMPDIR", tmp_}}, 120);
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

// A monitor that ends a probe waiting on a lock, every minute, must not fill
// the server with sessions waiting for a client that is gone: the tool
// cancels its statement before it dies by the signal.
TEST_F(ServerFaults, AKilledProbeLeavesNoSessionWaiting) {
    struct Server {
        Settings settings;
        std::vector<std::string> holder;  // holds a lock on the probed table
        std::string waiting;              // counts the user's sessions that wait on it
        std::string sessions;             // counts all of the user's sessions
        std::function<std::string(const std::string&)> query;
    };
    const std::string user = Env("QV_USER");
    std::vector<Server> servers = {
        {Pg(),
         {"runuser", "-u", "postgres", "--", PgBin("psql"), "-X", "-q", "-h", Env("NORVALIX_PG_SOCKET_DIR"), "-p",
          Env("NORVALIX_PG_PORT"), "-d", "qvdb", "-c",
          "lock table qvsystem.qvs112mnd in access exclusive mode; select pg_sleep(30)"},
         "select count(*) from pg_stat_activity where usename = '" + user + "' and wait_event_type = 'Lock'",
         "select count(*) from pg_stat_activity where usename = '" + user + "'",
         [](const std::string& sql) { return PgQuery(sql); }},
        {Maria(),
         {"mariadb", "--no-defaults", "--socket=" + Env("NORVALIX_MARIA_SOCKET"), "-u", "root", "-e",
          "lock tables qvsystem.qvs112mnd write; select sleep(30)"},
         "select count(*) from information_schema.processlist where user = '" + user +
             "' and state like 'Waiting for table%'",
         "select count(*) from information_schema.processlist where user = '" + user + "'",
         [](const std::string& sql) { return MariaQuery(sql); }},
    };
    auto poll = [](const std::function<bool()>& done, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    for (const Server& server : servers) {
        SCOPED_TRACE(server.settings.database);
        const std::string path = WriteSettings(server.settings);
        int holder = StartProcess(server.holder[0], server.holder);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(sig);
            ChildProcess tool(ToolCommand()[0], Argv({path}), dir_, {{"TMPDIR", tmp_}});
            ASSERT_TRUE(poll([&] { return server.query(server.waiting) == "1\n"; }, 20)) << "the probe never waited";
            tool.Signal(sig);
            RunResult r = tool.Wait(10);
            EXPECT_EQ(r.signal, sig);
            EXPECT_EQ(r.out, Lines(ValueLines(server.settings, false)));
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(poll([&] { return server.query(server.sessions) == "0\n"; }, 1.0))
                << "a session of the killed probe is left on the server";
        }
        StopProcess(holder);
        EndLockHolders();
    }
}

}  // namespace
