// The servers of scripts/testdb (its env.sh sourced) as their superuser
// reaches them, through their unix sockets: for what a test sets up or looks
// at on the server's side, past every rule the tool's users are under.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/tool_run.h"

namespace tool {

inline std::string PgBin(const std::string& name) {
    return Env("NORVALIX_PG_BIN") + "/" + name;
}

// psql as the superuser on DATABASE (a name or a connection string), with
// the options given, then the statement SQL.
inline std::vector<std::string> PsqlCommand(const std::string& database, const std::vector<std::string>& options,
                                            const std::string& sql) {
    std::vector<std::string> argv = {"runuser", "-u", "postgres", "--", PgBin("psql")};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& word : {std::string("-h"), Env("NORVALIX_PG_SOCKET_DIR"), std::string("-p"),
                                    Env("NORVALIX_PG_PORT"), std::string("-d"), database, std::string("-c"), sql})
        argv.push_back(word);
    return argv;
}

// A query as the superuser; its rows, unaligned.
inline std::string PgQuery(const std::string& sql, const std::string& database = "qvdb") {
    RunResult r = RunProcess("runuser", PsqlCommand(database, {"-X", "-Atq"}, sql), "/", {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The mariadb client as root, with the options given, then the statement SQL.
inline std::vector<std::string> MariaCommand(const std::vector<std::string>& options, const std::string& sql) {
    std::vector<std::string> argv = {"mariadb", "--no-defaults", "--socket=" + Env("NORVALIX_MARIA_SOCKET"), "-u",
                                     "root"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-e");
    argv.push_back(sql);
    return argv;
}

// A query as root, however it ends.
inline RunResult MariaRun(const std::string& sql) {
    return RunProcess("mariadb", MariaCommand({"-N", "-B"}, sql), "/", {}, 30);
}

// A query as root; its rows, tab-separated.
inline std::string MariaQuery(const std::string& sql) {
    RunResult r = MariaRun(sql);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace tool
