// The guide's timeout tables, row by row: each data-source setting against
// the stage it is meant to bound, with a peer that stalls there. A proxy on
// loopback forwards to the real test server and stops forwarding at the
// stage's point; a lock is held by another session or process. Rows that no
// setting bounds are checked to be still waiting when the run is killed.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "tests/support/silent_peer.h"
#include "tests/support/stall_proxy.h"
#include "tests/support/table_lock.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tool;
using Clock = std::chrono::steady_clock;

// How long a holder may take to show its lock: a loaded machine gives a
// start no bound of its own, so as long as CTest's limit allows.
constexpr double kHolderSeconds = 60;

// When a file was first opened and last closed while this watched it: the
// time a SQLite probe held the database, which is where its busy timeout
// runs.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& file) {
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ADD_FAILURE() << "inotify: " << strerror(errno);
            return;
        }
        thread_ = std::thread([this] { Watch(); });
    }
    ~OpenWatch() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    // Once the watcher has read every event so far.
    std::optional<double> held() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (!opened_ || !closed_)
            return std::nullopt;
        return std::chrono::duration<double>(*closed_ - *opened_).count();
    }

private:
    void Watch() {
        for (bool last = false; !last;) {
            last = stop_;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            const Clock::time_point now = Clock::now();
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && !opened_)
                    opened_ = now;
                if (event->mask & IN_CLOSE)
                    closed_ = now;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::optional<Clock::time_point> opened_;
    std::optional<Clock::time_point> closed_;
    std::thread thread_;
};

// One row of a table of the guide: a setting, the stage it is tried on, and what
// the run must do. An exit code of 0 means not bounded: the run must still be
// waiting, with nothing printed past the value lines, when it is killed.
// The bounds follow from how each timeout is counted. The upper ones count
// the wait alone, as the peer saw it (the proxy's or the database file's
// clock, see waited() and OpenWatch), with 2 s for the proxy and the probe
// to be scheduled on a loaded machine: how long a sanitized build takes to
// start and to connect is no part of a timeout. For a peer that goes
// (Vanish) both count from the moment it went, since how soon nft gets to
// run is none either.
struct Row {
    const char* driver;
    const char* stage;
    Peer peer;
    std::string settings;  // odbc.ini lines of the data source
    int exitCode;
    std::string says;  // part of the driver's message
    double atLeast;
    double atMost;  // of the wait; when an unbounded run is killed
};

class Stalls : public ServerSource {
protected:
    void SetUp() override {
        ServerSource::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        std::ifstream in(Env("ODBCINI"), std::ios::binary);
        odbcIni_.assign(std::istreambuf_iterator<char>(in), {});
        // A copy, so that the lock keeps no other test out.
        sqliteFile_ = base_ + "/stall.db";
        fs::copy_file(Env("NORVALIX_DB_DIR") + "/sqlite/qv.db", sqliteFile_);
    }

    // The row, with the entries of a way of running the statement added to
    // its source's settings.
    void Check(const Row& row, const odbc_config::Entries& way = {}) {
        std::string wayText;
        for (const auto& [key, value] : way)
            wayText += ", " + key + " = " + value;
        SCOPED_TRACE(std::string(row.driver) + ", " + row.stage + ": " + row.settings + wayText);
        const std::string driver = row.driver;
        int serverPort = std::stoi(Env(driver == "MariaDB" ? "NORVALIX_MARIA_PORT" : "NORVALIX_PG_PORT"));

        std::unique_ptr<StallProxy> proxy;
        std::unique_ptr<TableLock> lock;
        std::unique_ptr<OpenWatch> watch;
        std::unique_ptr<SilentPeer> silent;
        int port = serverPort;
        if (row.peer == Peer::Lock) {
            if (driver == "SQLite") {
                // A copy a row, so that no journal of the last holder is left.
                sqliteFile_ = base_ + "/stall-" + std::to_string(++copies_) + ".db";
                fs::copy_file(Env("NORVALIX_DB_DIR") + "/sqlite/qv.db", sqliteFile_);
            }
            lock = std::make_unique<TableLock>(driver, 30, kHolderSeconds, sqliteFile_);
            ASSERT_TRUE(lock->held()) << "the lock was not taken";
        }
        if (driver == "SQLite") {
            watch = std::make_unique<OpenWatch>(sqliteFile_);
        } else if (row.peer == Peer::Silent) {
            silent = std::make_unique<SilentPeer>();
            port = silent->port();
        } else {
            proxy = std::make_unique<StallProxy>(row.peer, serverPort, row.peer == Peer::Vanish);
            ASSERT_EQ(proxy->error(), "");
            port = proxy->port();
        }

        // The row's settings and nothing else bound the stage.
        odbc_config::Entries settings = odbc_config::FromLines(row.settings);
        settings.insert(settings.end(), way.begin(), way.end());
        std::string section;
        Settings s;
        if (driver == "PostgreSQL") {
            section = odbc_config::PgSource("QV_STALL", port, "qvdb", settings);
            s = Pg("QV_STALL");
        } else if (driver == "MariaDB") {
            section = odbc_config::MariaSource("QV_STALL", port, "qvsystem", settings);
            s = Maria("QV_STALL");
        } else {
            section = odbc_config::SqliteSource("QV_STALL", sqliteFile_, settings);
            s = Lite("QV_STALL");
        }
        const std::string ini = base_ + "/odbc.ini";
        odbc_config::Write(ini, odbcIni_ + "\n" + section);
        const std::string settingsFile = WriteSettings(s);

        const bool bounded = row.exitCode != 0;
        const double limit = bounded ? 30 : row.atMost;
        const Clock::time_point started = Clock::now();
        RunResult r;
        if (proxy && !proxy->network().empty()) {
            // The tool joins the proxy's network namespace.
            r = RunProcess("nsenter", {"nsenter", "--net=" + proxy->network(), NORVALIX_BINARY, settingsFile}, dir_,
                           {{"ODBCINI", ini}, {"TMPDIR", tmp_}}, limit);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.find(s.password), std::string::npos) << r.out;
        } else {
            r = RunWith({settingsFile}, {{"ODBCINI", ini}}, limit);
        }
        if (proxy && row.peer != Peer::Lock) {
            EXPECT_TRUE(proxy->stalled()) << "the run never reached the stalling point:\n" << r.out;
        }

        const std::string values = Lines(ValueLines(s, false));
        ASSERT_EQ(r.out.substr(0, values.size()), values) << r.out;
        const std::string rest = r.out.substr(values.size());
        // The whole run waited at least as long as its wait.
        double least = r.seconds;
        double measured = r.seconds;
        if (bounded && row.peer == Peer::Vanish) {
            ASSERT_TRUE(proxy->gone().has_value()) << "the peer never went:\n" << r.out;
            const Clock::time_point ended =
                started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(r.seconds));
            least = measured = std::chrono::duration<double>(ended - *proxy->gone()).count();
        } else if (bounded) {
            std::optional<double> waited = proxy ? proxy->waited() : silent ? silent->waited() : watch->held();
            ASSERT_TRUE(waited.has_value()) << "the wait was not seen to begin and end:\n" << r.out;
            measured = *waited;
        }
        RecordProperty(std::string(row.driver) + " " + row.stage + " seconds", std::to_string(measured));
        std::printf("  %-10s %-28s %-70s %3d %6.2f s (run %.2f s)\n", row.driver, row.stage,
                    (row.settings + wayText).c_str(), r.exitCode, measured, r.seconds);
        if (!bounded) {
            EXPECT_TRUE(r.timedOut) << "ended in " << r.exitCode << " after " << r.seconds << " s:\n" << r.out;
            EXPECT_EQ(rest, "");
            return;
        }
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.out;
        const std::string head =
            row.exitCode == 99 ? "Exception bei DB QUARVELLO Open\n" : "Exception bei Datenbank Open\n";
        EXPECT_EQ(rest.substr(0, head.size()), Lines(head)) << r.out;
        EXPECT_NE(rest.find(row.says), std::string::npos) << r.out;
        EXPECT_GE(least, row.atLeast) << r.out;
        EXPECT_LE(measured, row.atMost) << "the whole run took " << r.seconds << " s:\n" << r.out;
    }

    std::string odbcIni_;
    std::string sqliteFile_;
    int copies_ = 0;
};

TEST_F(Stalls, PostgreSQL) {
    const std::string keepalives = "keepalives_idle=1 keepalives_interval=1 keepalives_count=2";
    // libpq counts connect_timeout in whole seconds of the clock: its
    // deadline is time(NULL) + 2, and each wait lasts the whole seconds left
    // by time(NULL). A run that starts just before a second turns, and next
    // waits just after, gives up a little over 1 s later; one that waits
    // again late in a second can take up to 3 s.
    const std::vector<Row> rows = {
        {"PostgreSQL", "connect, silent peer", Peer::Silent, "pqopt = connect_timeout=2", 99, "timeout expired", 1.0,
         5},
        {"PostgreSQL", "log-in never finished", Peer::LogIn, "pqopt = connect_timeout=2", 99, "timeout expired", 1.0,
         5},
        {"PostgreSQL", "statement waits on a lock", Peer::Lock, "pqopt = options='-c lock_timeout=1000'", 23, "[55P03]",
         0.9, 3},
        {"PostgreSQL", "statement waits on a lock", Peer::Lock, "pqopt = options='-c statement_timeout=1000'", 23,
         "[57014]", 0.9, 3},
        {"PostgreSQL", "statement waits on a lock", Peer::Lock, "ConnSettings = SET statement_timeout = 1000", 23,
         "[57014]", 0.9, 3},
        // The guide's example: every libpq setting in the one pqopt line.
        // Where the connect is not the stage tried, its timeout leaves room
        // for a scram log-in on a loaded machine: libpq may give up after
        // little more than connect_timeout - 1 seconds.
        {"PostgreSQL", "statement waits on a lock", Peer::Lock,
         "pqopt = connect_timeout=10 " + keepalives + " options='-c statement_timeout=1000'", 23, "[57014]", 0.9, 3},
        // A server that hangs keeps its TCP alive: nothing on the client's
        // side notices, and statement_timeout is the server's own.
        {"PostgreSQL", "silent mid-query, TCP alive", Peer::Query,
         "pqopt = connect_timeout=10 tcp_user_timeout=2000 " + keepalives + " options='-c statement_timeout=1000'", 0,
         "", 0, 8},
        // From the moment the peer went: the first probe it misses goes out
        // then or later, and the connection ends two intervals after that
        // probe, so at least 2 s; at most about 4 s, idle and one more
        // interval for a probe answered just before it went.
        {"PostgreSQL", "gone mid-query", Peer::Vanish, "pqopt = " + keepalives, 23, "Connection timed out", 1.9, 10},
        // The user timeout counts from the last thing the peer acknowledged,
        // a probe at most one interval before it went.
        {"PostgreSQL", "gone mid-query", Peer::Vanish,
         "pqopt = tcp_user_timeout=2000 keepalives_idle=1 keepalives_interval=1 keepalives_count=1", 23,
         "Connection timed out", 1.0, 8},
        // The statement was acknowledged before the peer went: no data is
        // outstanding, so the user timeout alone never fires.
        {"PostgreSQL", "gone mid-query", Peer::Vanish, "pqopt = tcp_user_timeout=2000", 0, "", 0, 8},
    };
    for (const Row& row : rows) {
        if (row.peer == Peer::Vanish && access("/usr/sbin/nft", X_OK) != 0) {
            ADD_FAILURE() << "nft is missing (scripts/lib.sh installs nftables)";
            continue;
        }
        // A statement that waits on the server, in each way psqlODBC may run
        // it: the bound and the server's error are the same.
        for (const auto& [way, entries] : kPgWays)
            if (way.empty() || row.peer == Peer::Lock)
                Check(row, entries);
    }
}

TEST_F(Stalls, MariaDB) {
    const std::vector<Row> rows = {
        {"MariaDB", "connect, silent peer", Peer::Silent, "CONN_TIMEOUT = 2", 99, "handshake", 1.9, 4},
        {"MariaDB", "connect, silent peer", Peer::Silent, "READ_TIMEOUT = 2", 0, "", 0, 8},
        {"MariaDB", "log-in never finished", Peer::LogIn, "CONN_TIMEOUT = 2", 99, "authorization packet", 1.9, 4},
        {"MariaDB", "statement waits on a lock", Peer::Lock, "INITSTMT = SET SESSION lock_wait_timeout = 1", 23,
         "Lock wait timeout exceeded", 0.9, 3},
        {"MariaDB", "statement waits on a lock", Peer::Lock, "READ_TIMEOUT = 2", 23,
         "Lost connection to server during query", 1.9, 4},
        {"MariaDB", "silent mid-query, TCP alive", Peer::Query, "READ_TIMEOUT = 2", 23,
         "Lost connection to server during query", 1.9, 4},
        // The one short statement never fills the socket's buffer.
        {"MariaDB", "silent mid-query, TCP alive", Peer::Query, "CONN_TIMEOUT = 10\nWRITE_TIMEOUT = 2", 0, "", 0, 8},
    };
    // With MULTI_STATEMENTS the driver sends INITSTMT together with its own
    // set-up statements: it must still bound the statement.
    for (const Row& row : rows)
        for (const auto& [way, entries] : kMariaWays)
            if (way.empty() || row.exitCode != 0)
                Check(row, entries);
}

TEST_F(Stalls, SQLite) {
    const std::vector<Row> rows = {
        // The busy timeout runs out twice, when the statement is prepared and
        // when it runs; each time SQLite has slept the whole timeout.
        {"SQLite", "database locked", Peer::Lock, "Timeout = 1000", 23, "database is locked", 1.0, 4},
        {"SQLite", "database locked", Peer::Lock, "Timeout = 0", 0, "", 0, 8},
    };
    for (const Row& row : rows)
        Check(row);
}

}  // namespace
