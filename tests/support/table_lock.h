// Another session holding a lock on the probed table, so that a probe's
// statement waits on it: on PostgreSQL an ACCESS EXCLUSIVE lock on
// qvsystem.qvs112mnd, on MariaDB a write lock on it, on SQLite an exclusive
// transaction on the whole database file. The holder is a client process of
// its own that takes the lock in its first statement and ends by itself after
// the seconds it was given. Release, or the end of its scope, ends the
// holder's session from the server's side before the client: killing the
// client alone may leave the server's side sleeping, with the lock, for the
// next test to wait on.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/support/servers.h"

namespace tool {

class TableLock {
public:
    // driver is "PostgreSQL", "MariaDB" or "SQLite", whose database is then
    // sqliteFile. Waits up to waitSeconds for the lock to be taken.
    TableLock(const std::string& driver, int holdSeconds, double waitSeconds, const std::string& sqliteFile = "")
        : driver_(driver),
          sqliteFile_(sqliteFile),
          tag_("nv_lock_holder_" + std::to_string(getpid()) + "_" + std::to_string(++locks_)) {
        const std::string hold = std::to_string(holdSeconds);
        if (driver_ == "PostgreSQL") {
            const std::string sql =
                "lock table qvsystem.qvs112mnd in access exclusive mode; select pg_sleep(" + hold + ")";
            pid_ = StartProcess("runuser", PsqlCommand("dbname=qvdb application_name=" + tag_, {"-X", "-q"}, sql));
        } else if (driver_ == "MariaDB") {
            // The tag names the session in the process list.
            const std::string sql = "LOCK TABLES qvsystem.qvs112mnd WRITE; SELECT SLEEP(" + hold + "), '" + tag_ + "'";
            pid_ = StartProcess("mariadb", MariaCommand({}, sql));
        } else {
            // Its own process group, so that the shell it waits in ends with
            // it. It waits for the lock itself: a check that reads at the
            // moment it begins would otherwise leave it sleeping without the
            // lock.
            pid_ = StartProcess("setsid", {"setsid", "sqlite3", sqliteFile_, ".timeout 5000", "BEGIN EXCLUSIVE;",
                                           ".shell sleep " + hold});
        }
        held_ = PollUntil([&] { return Holders() == "1\n"; }, waitSeconds);
    }
    ~TableLock() { Release(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    bool held() const { return held_; }

    // How many of the holder's sessions hold the lock now ("1\n" while it
    // does).
    std::string Holders() const {
        if (driver_ == "PostgreSQL")
            return PgQuery(
                "select count(*) from pg_locks l join pg_stat_activity a using (pid) where a.application_name = '" +
                tag_ +
                "' and l.mode = 'AccessExclusiveLock' and l.granted and l.relation = 'qvsystem.qvs112mnd'::regclass");
        if (driver_ == "MariaDB")
            return MariaQuery("select count(*) from information_schema.processlist where info like '%" + tag_ +
                              "%' and id <> connection_id()");
        RunResult r = RunProcess("sqlite3", {"sqlite3", sqliteFile_, "select count(*) from qvs112mnd"}, "/", {}, 10);
        return r.err.find("locked") != std::string::npos ? "1\n" : "0\n";
    }

    void Release() {
        if (pid_ < 0)
            return;
        if (driver_ == "PostgreSQL") {
            PgQuery("select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = '" + tag_ +
                    "'");
        } else if (driver_ == "MariaDB") {
            std::istringstream ids(MariaQuery("select id from information_schema.processlist where info like '%" +
                                              tag_ + "%' and id <> connection_id()"));
            for (std::string id; std::getline(ids, id);) {
                // The server may have seen the session end since it was
                // listed: ERROR 1094, unknown thread id.
                RunResult r = MariaRun("kill " + id);
                EXPECT_TRUE(r.exitCode == 0 || r.err.find("ERROR 1094") != std::string::npos) << r.err;
            }
        } else {
            kill(-pid_, SIGKILL);
        }
        StopProcess(pid_);
        pid_ = -1;
    }

private:
    inline static int locks_ = 0;
    std::string driver_;
    std::string sqliteFile_;
    std::string tag_;
    int pid_ = -1;
    bool held_ = false;
};

}  // namespace tool
