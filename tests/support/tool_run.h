// Running the built tool as a process, shared by the black-box suites.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/databases.h"
#include "tests/support/local_odbc.h"
#include "tests/support/odbc_config.h"
#include "tests/support/silent_peer.h"

namespace tool {

namespace fs = std::filesystem;

// Whether done() holds within the time, looked at every 50 ms.
inline bool PollUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The command that variable names, as words separated by blanks (say
// "wine64 /path/norvalix.exe"), or the built binary.
inline std::vector<std::string> CommandFrom(const char* variable, const char* binary) {
    std::istringstream words(Env(variable));
    std::vector<std::string> command;
    for (std::string word; words >> word;)
        command.push_back(word);
    if (command.empty())
        command.push_back(binary);
    return command;
}

// NORVALIX_CMD names another build to test, with its launcher; NORVALIX_CRLF=1
// says that build ends its lines in CR LF, as a Windows console program does.
inline std::vector<std::string> ToolCommand() {
    return CommandFrom("NORVALIX_CMD", NORVALIX_BINARY);
}

inline bool Launched() {
    return ToolCommand().size() > 1;
}

inline std::string Lines(std::string text) {
    if (Env("NORVALIX_CRLF") != "1")
        return text;
    std::string mapped;
    for (char c : text) {
        if (c == '\n')
            mapped += '\r';
        mapped += c;
    }
    return mapped;
}

// The tool's texts, spelt out here again on purpose rather than taken from
// app/texts.h: these tests are the independent check of the contract, and a
// test that read the code's own constants could not catch a change to them.
inline const std::string kHeader =
    "\n"
    "*******************************************************\n"
    "** Projekt      : QUARVELLO                          **\n"
    "** Tool         : NORVALIX                           **\n"
    "** Beschreibung : Prueft den Connect auf die in      **\n"
    "**                der QUARVELLO.INI hinterlegten     **\n"
    "**                Datenbank, und giebt nach          **\n"
    "**                erfolgreichem Test den Returncode  **\n"
    "**                an das aufrufende Rrogramm zurueck **\n"
    "*******************************************************\n"
    "\n";

inline const std::string kUsage =
    "Befehlsformat: \n"
    "NORVALIX.EXE INI-Dateiname \n"
    "\n"
    "INI-Dateiname = Dateiname der Entschluesselten QUARVELLO-INI \n"
    "\n"
    "Beispiel:\n"
    "NORVALIX.EXE  .\\FILES\\QV.INI \n"
    "\n";

inline const std::string kNotFound = kHeader + "QUARVELLO Ini-Datei nicht gefunden\n\n" + kUsage;
inline const std::string kConnectFailure = "Exception bei DB QUARVELLO Open\n[";
inline const std::string kSettingEmpty = kHeader +
                                         "Fehler beim Ermitteln des DB-Usr/DB-Pwd/Db-Name\n"
                                         "Quelle: '..\\..\\FILES\\QUARVELLO.INI'\n"
                                         "\n" +
                                         kUsage;

// A password made for one test, which no other process can know. Only such
// passwords are looked for in the files that appear in /tmp while a test
// runs: there a file that merely holds a test's source text, a compiler's
// temp file say, must not be taken for one the tool wrote.
inline std::set<std::string>& FreshSecrets() {
    static std::set<std::string> secrets;
    return secrets;
}

inline std::mutex& FreshSecretsLock() {
    static std::mutex lock;
    return lock;
}

inline std::string FreshSecret(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(FreshSecretsLock());
    static std::mt19937_64 random{std::random_device{}()};
    char token[17];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random()));
    std::string secret = prefix + token;
    FreshSecrets().insert(secret);
    return secret;
}

// scripts/testdb makes the servers' passwords afresh at each start.
inline bool IsFresh(const std::string& secret) {
    for (const char* variable : {"QV_PASS", "QV_NORIGHTS_PASS", "QV_ODD_PASS"})
        if (!Env(variable).empty() && secret == Env(variable))
            return true;
    std::lock_guard<std::mutex> guard(FreshSecretsLock());
    return FreshSecrets().count(secret) != 0;
}

struct Settings {
    std::string user = "qvuser";
    std::string password = FreshSecret("Pw-never-shown-");
    std::string database = "QV_SQLITE";
    std::string system = "ACCESS";
};

// A settings file as scripts/settings writes it, the one writer of settings
// files for the tests and scripts. A key in omit leaves its record out.
inline std::string SettingsText(const Settings& s, const std::set<std::string>& omit = {}) {
    std::map<std::string, std::string> values = {
        {"NV_LOGIN", s.user}, {"NV_PASS", s.password}, {"NV_DATABASE", s.database}, {"NV_DB_SYSTEM", s.system}};
    for (const auto& [key, variable] : std::map<std::string, std::string>{
             {"LOGIN", "NV_LOGIN"}, {"PASS", "NV_PASS"}, {"DATABASE", "NV_DATABASE"}, {"DB_SYSTEM", "NV_DB_SYSTEM"}})
        if (omit.count(key) != 0)
            values.erase(variable);
    RunResult r = RunProcess("/bin/bash", {"bash", NORVALIX_SOURCE_DIR "/scripts/settings"}, "", values, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

inline std::string ValueLines(const Settings& s, bool debug) {
    return "  DbUsr  = '" + s.user + "'\n" + (debug ? "  DbPwd  = '********'\n" : "") + "  DbName = '" + s.database +
           "'\n" + "  DbSys  = '" + s.system + "'\n";
}

inline std::string Statement(const Settings& s) {
    return s.system == "ACCESS" ? "select count(*) from qvs112mnd" : "select count(*) from qvsystem.qvs112mnd";
}

// What a /D run prints up to the open of the probe.
inline std::string DebugHead(const Settings& s) {
    return "  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) + "End SetDbUsr\nStr GetSQL\n" +
           "Str ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n  '" + Statement(s) +
           "'\n  Datenbank Close\n  Datenbank SQL-Clear\n  Datenbank AddSql\n  Datenbank Prepare\n"
           "  Datenbank Open\n";
}

inline std::string OpenFailure(const Settings& s) {
    return "Exception bei Datenbank Open\n" + Statement(s) + "\r\n[";
}

// Names of the regular files below dir, with their contents.
inline std::map<std::string, std::string> FilesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->file_size(ec) < (1u << 20)) {
            std::ifstream in(it->path(), std::ios::binary);
            files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// Each test runs the tool in a folder of its own, with a private temp dir.
// Whatever the case, nothing may go to standard error, no password may be
// printed, and the tool writes no file: its folder and TMPDIR stay as they
// were, and no new file in /tmp holds a password.
class Blackbox : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvalix-bb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        dir_ = base_ + "/work";
        tmp_ = base_ + "/tmp";
        fs::create_directory(dir_);
        fs::create_directory(tmp_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(base_, ignored);
    }

    void Write(const std::string& name, const std::string& content) { WriteAt(dir_ + "/" + name, content); }

    static void WriteAt(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    // An ODBC configuration of the test's own, in its temp dir: the folder
    // returned holds odbcinst.ini and the system's odbc.ini, its user.ini
    // the user's sources. An ODBCSEARCH of the caller's must not change what
    // the test sees; an empty one names no mode.
    std::string UseOwnOdbcConfiguration() {
        const std::string odbc = base_ + "/odbc";
        fs::create_directory(odbc);
        env_ = {{"ODBCSYSINI", odbc}, {"ODBCINI", odbc + "/user.ini"}, {"ODBCSEARCH", ""}};
        return odbc;
    }

#ifdef NVFAULT_DRIVER
    // An ODBC configuration of the test's own with the fault driver alone
    // and a source of it for each name (OK, HANG_FETCH, ...). The driver
    // stays loaded until the process ends, so that the handles it refused
    // to free stay reachable from its live list.
    void UseFaultDriver(const std::vector<std::string>& faults) {
        const std::string odbc = base_ + "/odbc";
        fs::create_directories(odbc);
        odbc_config::Write(odbc + "/odbcinst.ini",
                           odbc_config::Drivers(odbc_config::Driver("NV Fault", NVFAULT_DRIVER)));
        std::string ini;
        for (const std::string& fault : faults)
            ini += odbc_config::FaultSource("FAULT_" + fault);
        odbc_config::Write(odbc + "/odbc.ini", ini);
        env_ = {{"ODBCSYSINI", odbc}, {"ODBCINI", odbc + "/odbc.ini"}};
    }
#endif

    // A data source of the SQLite driver, or of the fault driver, whose
    // data source names pick the fault.
    static Settings Lite(const std::string& dsn = "QV_SQLITE") {
        return {"qvuser", FreshSecret("Lite-pw-"), dsn, "ACCESS"};
    }
    static Settings Fault(const std::string& name) {
        return {"qvuser", FreshSecret("Echo-me-not-"), "FAULT_" + name, "POSTGRES"};
    }

    std::string WriteSettings(const Settings& s, const std::set<std::string>& omit = {}) {
        secrets_.insert(s.password);
        Write("qv.ini", SettingsText(s, omit));
        return "qv.ini";
    }

    // What user nobody needs to run a program of this build: a copy below the
    // test's folder, which nobody may enter, since the checkout may be in a
    // folder that nobody cannot search (root's home). Programs beside each
    // other stay so.
    std::string CopyForNobody(const std::string& program) {
        fs::permissions(base_, fs::perms::others_exec, fs::perm_options::add);
        const std::string bin = base_ + "/bin";
        fs::create_directories(bin);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        const std::string copy = bin + "/" + fs::path(program).filename().string();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        return copy;
    }

    // The command words that run what follows as nobody, and the variables
    // it needs: the sanitizer's suppressions where nobody can read them.
    std::vector<std::string> AsNobody(std::map<std::string, std::string>& env) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr)
            return {};
        std::string lsan = ":" + Env("LSAN_OPTIONS");
        const std::string key = ":suppressions=";
        size_t at = lsan.find(key);
        if (at != std::string::npos) {
            size_t end = lsan.find(':', at);
            const std::string file = lsan.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
            const std::string copy = CopyForNobody(file);
            lsan.replace(at + key.size(), file.size(), copy);
            env["LSAN_OPTIONS"] = lsan.substr(1);
        }
        return {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                "--clear-groups", "--"};
    }

    // A copy of the odbc.ini that the environment names, in the test's own
    // folder, with more sources added.
    std::string OdbcIniWith(const std::string& extra) const {
        std::ifstream in(Env("ODBCINI"), std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        std::string path = base_ + "/odbc.ini";
        std::ofstream(path, std::ios::binary) << text << "\n" << extra;
        return path;
    }

    // QV_PG_DOWN and QV_MARIA_DOWN: the test servers' sources, on a port
    // where no server runs.
    static std::string DownSources(int port) {
        return odbc_config::PgSource("QV_PG_DOWN", port) +
               odbc_config::MariaSource("QV_MARIA_DOWN", port, "qvsystem", {{"CONN_TIMEOUT", "5"}});
    }

    std::vector<std::string> Argv(const std::vector<std::string>& args, const std::string& argv0 = "") const {
        std::vector<std::string> argv = ToolCommand();
        if (!argv0.empty())
            argv[0] = argv0;
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    RunResult Run(const std::vector<std::string>& args, const std::string& argv0 = "") {
        return RunWith(args, {}, 60, argv0);
    }

    // The tool's environment: the test's, the extra variables, and the
    // private TMPDIR. A launcher keeps its own state in TMPDIR: Debian's
    // wine its server's socket, so that with another TMPDIR each run would
    // start a server and wine's services of its own, which hold the run's
    // standard error until they have shut down.
    std::map<std::string, std::string> ToolEnv(const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = extra;
        env.insert(env_.begin(), env_.end());
        if (!Launched())
            env.emplace("TMPDIR", tmp_);
        return env;
    }

    RunResult RunWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
                      double timeoutSeconds, const std::string& argv0 = "") {
        const Traces before = TracesNow();
        RunResult r = RunProcess(ToolCommand()[0], Argv(args, argv0), dir_, ToolEnv(extra), timeoutSeconds);
        EXPECT_EQ(r.signal, r.timedOut ? 9 : 0);
        ExpectNoTrace(r, before);
        return r;
    }

    // What a run could leave behind, taken before it.
    struct Traces {
        std::map<std::string, std::string> files;
        fs::file_time_type since;
    };
    Traces TracesNow() const { return {FilesBelow(dir_), fs::file_time_type::clock::now()}; }

    // What holds after every run, of the tool or of the plugin: nothing on
    // standard error, no password in the output, the folder as it was, the
    // private TMPDIR empty, and no new file in /tmp with a password.
    void ExpectNoTrace(const RunResult& r, const Traces& before) {
        EXPECT_EQ(r.err, "");
        for (const std::string& secret : secrets_)
            EXPECT_EQ(r.out.find(secret), std::string::npos) << "password in the output:\n" << r.out;
        EXPECT_EQ(FilesBelow(dir_), before.files) << "the run changed its folder";
        EXPECT_TRUE(fs::is_empty(tmp_)) << "the run wrote into TMPDIR";
        CheckNewFilesInTmp(before.since);
    }

    // Drivers write their logs straight into /tmp (psqlODBC's CommLog, for
    // one); no new file there may hold a password. Other processes write
    // there too, so only this test's fresh passwords are looked for: a file
    // that holds one was written by the tool or its driver.
    void CheckNewFilesInTmp(fs::file_time_type since) {
        std::vector<std::string> fresh;
        size_t longest = 0;
        for (const std::string& secret : secrets_)
            if (IsFresh(secret)) {
                fresh.push_back(secret);
                longest = std::max(longest, secret.size());
            }
        if (fresh.empty())
            return;
        std::error_code ec;
        for (fs::directory_iterator it("/tmp", ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e;
            if (!it->is_regular_file(e) || fs::last_write_time(it->path(), e) < since || e)
                continue;
            // Read in pieces, each with the tail of the one before, so that
            // a large file costs no more memory than a small one.
            std::ifstream in(it->path(), std::ios::binary);
            std::string window;
            std::vector<char> piece(1 << 16);
            std::set<std::string> found;
            while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
                window.append(piece.data(), static_cast<size_t>(in.gcount()));
                for (const std::string& secret : fresh)
                    if (window.find(secret) != std::string::npos)
                        found.insert(secret);
                if (window.size() > longest)
                    window.erase(0, window.size() - longest);
            }
            EXPECT_TRUE(found.empty()) << "password in " << it->path();
        }
    }

    std::string base_;
    std::string dir_;
    std::string tmp_;
    std::set<std::string> secrets_;
    // The ODBC configuration of every run: the private one, whose [Default]
    // source must never stand in for an unknown name, unless a fixture
    // chooses another.
    std::map<std::string, std::string> env_ = local_odbc::Environment();
};

// Data sources on the SQLite driver, in the private configuration.
class SQLiteSource : public Blackbox {
protected:
    void SetUp() override {
        REQUIRE_SQLITE_DRIVER();
        Blackbox::SetUp();
    }
};

// The ways a driver may run the probe's statement, each a suffix of the test
// servers' source names: psqlODBC prepares a statement on the server or in
// the driver, as UseServerSidePrepare says (1 by default), and MariaDB's
// Connector/ODBC sends its own set-up statements together with
// MULTI_STATEMENTS (bit 67108864 of OPTIONS), as the guide's example does.
inline const std::vector<std::pair<std::string, odbc_config::Entries>> kPgWays = {
    {"", {}}, {"_SSP1", {{"UseServerSidePrepare", "1"}}}, {"_SSP0", {{"UseServerSidePrepare", "0"}}}};
inline const std::vector<std::pair<std::string, odbc_config::Entries>> kMariaWays = {
    {"", {}}, {"_MULTI", {{"OPTIONS", "67108864"}}}};

// The sources of the test servers that scripts/testdb leaves to the tests:
// QV_PG_NOSCHEMA, a database without the schema qvsystem, and every source
// again in each way of kPgWays and kMariaWays.
inline std::string WaySources() {
    const int pg = std::stoi(Env("NORVALIX_PG_PORT"));
    const int maria = std::stoi(Env("NORVALIX_MARIA_PORT"));
    std::string text;
    for (const auto& [suffix, entries] : kPgWays) {
        for (const auto& [name, database] :
             std::vector<std::pair<std::string, std::string>>{{"QV_PG", "qvdb"},
                                                              {"QV_PG_EMPTY", "qvempty"},
                                                              {"QV_PG_NOTABLE", "qvnotable"},
                                                              {"QV_PG_NOSCHEMA", "qvnoschema"}})
            if (!suffix.empty() || name == "QV_PG_NOSCHEMA")
                text += odbc_config::PgSource(name + suffix, pg, database, entries);
    }
    for (const auto& [suffix, entries] : kMariaWays) {
        if (suffix.empty())
            continue;
        odbc_config::Entries more = entries;
        more.emplace_back("CONN_TIMEOUT", "5");
        for (const auto& [name, database] : std::vector<std::pair<std::string, std::string>>{
                 {"QV_MARIA", "qvsystem"}, {"QV_MARIA_EMPTY", "qvempty"}, {"QV_MARIA_NOTABLE", "qvnotable"}})
            text += odbc_config::MariaSource(name + suffix, maria, database, more);
        // No database: any user logs in, and rights are checked when the
        // statement runs.
        odbc_config::Entries nodb = {
            {"Driver", "NV MariaDB"}, {"SERVER", "127.0.0.1"}, {"PORT", std::to_string(maria)}};
        text += odbc_config::Section("QV_MARIA_NODB" + suffix, nodb, more);
    }
    return text;
}

// Data sources on the PostgreSQL and MariaDB servers of scripts/testdb, whose
// configuration the environment names, those of WaySources, and the two of a
// server that does not run, on a port this test holds.
class ServerSource : public Blackbox {
protected:
    void SetUp() override {
        REQUIRE_TEST_DATABASES();
        Blackbox::SetUp();
        env_ = {{"ODBCINI", OdbcIniWith(DownSources(closed_.port()) + WaySources())}};
    }

    ClosedPort closed_;

    static Settings Pg(const std::string& dsn = "QV_PG") { return {Env("QV_USER"), Env("QV_PASS"), dsn, "POSTGRES"}; }
    static Settings Maria(const std::string& dsn = "QV_MARIA") {
        return {Env("QV_USER"), Env("QV_PASS"), dsn, "MYSQL"};
    }
};

struct ProbeCase {
    const char* name;
    Settings settings;
    int exitCode;
    std::string tail;      // what follows the value lines, whole; or
    std::string contains;  // for a driver's error text, a part of it
    std::string state = "";  // and the SQLSTATE of its first record, if given
};

inline void CheckProbe(const ProbeCase& c, const RunResult& r) {
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    std::string lines = Lines(ValueLines(c.settings, false));
    ASSERT_EQ(r.out.substr(0, lines.size()), lines);
    std::string tail = r.out.substr(lines.size());
    if (c.contains.empty()) {
        EXPECT_EQ(tail, Lines(c.tail));
        return;
    }
    const std::string head = Lines(c.tail);
    EXPECT_EQ(tail.substr(0, head.size()), head);
    // The head ends in the "[" of the first record.
    if (!c.state.empty()) {
        EXPECT_EQ(tail.substr(head.size(), c.state.size() + 1), c.state + "]") << tail;
    }
    EXPECT_NE(tail.find(c.contains), std::string::npos) << tail;
    EXPECT_EQ(tail.substr(tail.size() - Lines("\n\n").size()), Lines("\n\n")) << tail;
}

}  // namespace tool
