// Running the built check_norvalix as a process, shared by its black-box
// suites: the fixture, the checks every run gets, and the plugin and its tool
// among the processes of a run (process_watch.h watches /proc for them).
#pragma once

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/odbc_config.h"
#include "tests/support/process_watch.h"
#include "tests/support/tool_run.h"

namespace plugin_test {

using namespace tool;

// CHECK_NORVALIX_CMD names another build of the plugin with its launcher
// ("wine /path/check_norvalix.exe"), as NORVALIX_CMD does for the tool.
inline std::vector<std::string> PluginCommand() {
    return CommandFrom("CHECK_NORVALIX_CMD", CHECK_NORVALIX_BINARY);
}

inline bool PluginLaunched() {
    return PluginCommand().size() > 1;
}

// Written here rather than taken from the plugin, so that a fault in its
// cleaning cannot hide itself.
inline bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char lead = byte(i);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        unsigned long point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (byte(i + k) & 0x3F);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// What the plugin printed, taken apart.
struct Check {
    RunResult run;
    std::string state;
    std::string summary;
    std::string perfdata;
    std::string longOutput;
};

// Bounds on how long ending a run takes. The tool ends at most 1 s after a
// stop signal, its own bound on the driver's cancel; a stand-in that ignores
// SIGTERM gets SIGKILL 2 s later; what is still in its pipe is read for
// 0.5 s after its end. The slack is for starting the plugin and the tool
// and for reaping them, on a loaded machine with a sanitized build.
constexpr double kToolStopSeconds = 1;
constexpr double kGraceSeconds = 2;
constexpr double kDrainSeconds = 0.5;
constexpr double kSlackSeconds = 1.5;

inline const std::map<std::string, int> kStateCodes = {{"OK", 0}, {"WARNING", 1}, {"CRITICAL", 2}, {"UNKNOWN", 3}};

inline bool IsPlugin(const Process& p) {
    for (const std::string& arg : p.argv)
        if (arg.find("check_norvalix") != std::string::npos)
            return true;
    return false;
}

// The tool among the processes of a run: the plugin's child, or, under
// wine, whose processes all have other parents, the one running norvalix.exe.
inline std::optional<Process> ToolAmong(const std::map<int, Process>& seen) {
    for (const auto& [pid, p] : seen) {
        if (IsPlugin(p))
            continue;
        if (PluginLaunched() && !p.argv.empty() && p.argv[0].find("norvalix.exe") != std::string::npos)
            return p;
        auto parent = seen.find(p.ppid);
        if (parent != seen.end() && IsPlugin(parent->second))
            return p;
    }
    return std::nullopt;
}

// The processes of a plugin's run, watched: the plugin and its tool among
// those seen.
class Watcher : public ProcessWatch {
public:
    using ProcessWatch::ProcessWatch;
    // The tool, once it is there.
    std::optional<Process> Tool(double waitSeconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
        while (std::chrono::steady_clock::now() < until) {
            if (auto tool = ToolAmong(Seen()))
                return tool;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    std::optional<Process> Plugin() {
        for (const auto& [pid, p] : Seen())
            if (IsPlugin(p))
                return p;
        return std::nullopt;
    }
};

// Each test has its own folder, TMPDIR and ODBC configuration: SQLite data
// sources, the fault driver and psqlODBC for a silent peer, no server needed.
// Every run is checked for what holds in every case: a well-formed status
// line whose state is the exit code, valid UTF-8, no CR, no '|' but the one
// before the perfdata, nothing on standard error, no password anywhere, no
// file written, and no process of the run left once the plugin has ended.
class PluginTest : public Blackbox {
protected:
    void SetUp() override {
        Blackbox::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        odbc_ = base_ + "/odbc";
        fs::create_directory(odbc_);
        WriteOdbc("");
        env_ = {{"ODBCSYSINI", odbc_}, {"ODBCINI", odbc_ + "/odbc.ini"}};
    }

    // The data sources, and more added for one test.
    void WriteOdbc(const std::string& extra) {
        odbc_config::Write(
            odbc_ + "/odbcinst.ini",
            odbc_config::Drivers(odbc_config::Driver("NV SQLite3", local_odbc::SqliteDriver()) +
                                 odbc_config::Driver("NV PostgreSQL", PSQL_ODBC_DRIVER, {{"CommLog", "0"}}) +
                                 odbc_config::Driver("NV Fault", NVFAULT_DRIVER)));
        // The databases of the tests' private configuration.
        const std::string& db = local_odbc::Dir();
        std::string ini;
        for (const auto& [dsn, file] : std::map<std::string, std::string>{{"QV_SQLITE", "qv.db"},
                                                                          {"QV_SQLITE_EMPTY", "empty.db"},
                                                                          {"QV_SQLITE_NOTABLE", "notable.db"},
                                                                          {"QV_SQLITE_NOFILE", "missing.db"}})
            ini += odbc_config::SqliteSource(dsn, db + "/" + file);
        for (const char* dsn :
             {"OK", "NOROW", "NULL", "FETCH", "GETDATA", "PREPARE", "CONNECT", "ECHO", "MULTI", "HANG_FETCH"})
            ini += odbc_config::FaultSource(std::string("FAULT_") + dsn);
        odbc_config::Write(odbc_ + "/odbc.ini", ini + extra);
    }

    // An executable script in the test's folder: a stand-in for -P, or a
    // decrypting command.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    Check Plugin(const std::vector<std::string>& args, double timeoutSeconds = 60,
                 const std::function<void(Watcher&)>& during = {}) {
        std::map<std::string, std::string> env = env_;
        if (!PluginLaunched())
            env.emplace("TMPDIR", tmp_);
        std::vector<std::string> argv = launcher_;
        for (const std::string& word : plugin_)
            argv.push_back(word);
        argv.insert(argv.end(), args.begin(), args.end());
        const Traces before = TracesNow();
        Watcher watcher(dir_, base_);
        std::thread helper;
        if (during)
            helper = std::thread([&] { during(watcher); });
        Check c;
        {
            ChildProcess plugin(argv[0], argv, dir_, env);
            watcher.Follow(plugin.pid());
            c.run = plugin.Wait(timeoutSeconds);
        }
        if (helper.joinable())
            helper.join();
        watcher.Stop();
        seen_ = watcher.Seen();

        EXPECT_FALSE(c.run.timedOut) << "the plugin outlived the test's own bound";
        ExpectNoTrace(c.run, before);
        EXPECT_TRUE(ValidUtf8(c.run.out)) << c.run.out;
        EXPECT_EQ(c.run.out.find('\r'), std::string::npos) << c.run.out;
        ExpectNothingLeft();

        size_t eol = c.run.out.find('\n');
        std::string first = c.run.out.substr(0, eol);
        c.longOutput = eol == std::string::npos ? "" : c.run.out.substr(eol + 1);
        EXPECT_EQ(c.longOutput.find('|'), std::string::npos) << c.run.out;
        std::smatch m;
        static const std::regex kLine("NORVALIX (OK|WARNING|CRITICAL|UNKNOWN) - ([^|]*?)(?: \\| ([^|]*))?");
        if (!std::regex_match(first, m, kLine)) {
            ADD_FAILURE() << "no status line: " << c.run.out;
            return c;
        }
        c.state = m[1];
        c.summary = m[2];
        c.perfdata = m[3];
        EXPECT_EQ(c.run.exitCode, kStateCodes.at(c.state)) << c.run.out;
        return c;
    }

    // The plugin in a format of another engine: the same checks, but no
    // status line is looked for.
    RunResult RunFormat(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = env_;
        if (!PluginLaunched())
            env.emplace("TMPDIR", tmp_);
        std::vector<std::string> argv = launcher_;
        for (const std::string& word : PluginCommand())
            argv.push_back(word);
        argv.insert(argv.end(), args.begin(), args.end());
        const Traces before = TracesNow();
        Watcher watcher(dir_, base_);
        ChildProcess plugin(argv[0], argv, dir_, env);
        watcher.Follow(plugin.pid());
        RunResult r = plugin.Wait(60);
        watcher.Stop();
        seen_ = watcher.Seen();
        EXPECT_FALSE(r.timedOut);
        ExpectNoTrace(r, before);
        EXPECT_TRUE(ValidUtf8(r.out)) << r.out;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        ExpectNothingLeft();
        return r;
    }

    // No process of the run may outlive the plugin, nor any live member of
    // a process group the plugin started. One killed a moment ago may still
    // be on its way out.
    void ExpectNothingLeft() {
        std::set<int> groups;
        for (const auto& [pid, p] : seen_)
            if (!IsPlugin(p) && p.pgid == p.pid)
                groups.insert(p.pgid);
        std::vector<Process> left;
        for (int i = 0; i < 50; ++i) {
            left = ProcessesOf(dir_, base_);
            for (const Process& p : ProcessesOf("", ""))
                if (groups.count(p.pgid) != 0)
                    left.push_back(p);
            if (left.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const Process& p : left)
            ADD_FAILURE() << "left running: pid " << p.pid << " group " << p.pgid << " "
                          << ::testing::PrintToString(p.argv);
    }

    std::optional<Process> SeenTool() { return ToolAmong(seen_); }

    std::string SeenText() {
        std::string text;
        for (const auto& [pid, p] : seen_)
            text += std::to_string(pid) + " (parent " + std::to_string(p.ppid) + ") " +
                    ::testing::PrintToString(p.argv) + "\n";
        return text;
    }

    std::string Perfdata(const std::string& warn, const std::string& crit, const std::string& timeout) {
        return ";" + warn + ";" + crit + ";0;" + timeout;
    }

    // What the status line adds to an unknown data source for the fixture's
    // configuration: on Linux the files that ODBCINI and ODBCSYSINI name, on
    // Windows the System DSNs.
    std::string WhereSourcesAre() const {
        if (PluginLaunched())
            return "user " + UserName() +
                   " sees its own User DSNs and the System DSNs; for a service, add it as a System DSN in the 64-bit "
                   "ODBC Data Source Administrator";
        return "user " + UserName() + " looks for it in " + odbc_ + "/odbc.ini (ODBCINI) and " + odbc_ +
               "/odbc.ini (ODBCSYSINI)";
    }

    static std::string UserName() {
        const passwd* user = getpwuid(geteuid());
        return user != nullptr ? user->pw_name : "uid " + std::to_string(geteuid());
    }

    std::string odbc_;
    std::map<std::string, std::string> env_;
    // Words before the plugin's command: a program that execs it as another
    // user, in another environment, or with signals ignored.
    std::vector<std::string> launcher_;
    // The plugin's command, its launcher included.
    std::vector<std::string> plugin_ = PluginCommand();

    // The plugin, with the tool beside it, runs as nobody from here on.
    void RunAsNobody() {
        launcher_ = AsNobody(env_);
        ASSERT_FALSE(launcher_.empty()) << "no user nobody to run the plugin as";
        CopyForNobody(NORVALIX_BINARY);
        plugin_ = {CopyForNobody(CHECK_NORVALIX_BINARY)};
    }
    std::map<int, Process> seen_;
};

// The value perfdata of a run whose summary is the tool's success line, with
// no -W or -C: value=<value>;;
inline std::string ValuePerfdata(const std::string& summary) {
    const std::string head = "Check DB-Connect OK (Value: ";
    if (summary.compare(0, head.size(), head) != 0 || summary.back() != ')')
        return "";
    return "value=" + summary.substr(head.size(), summary.size() - head.size() - 1) + ";;";
}

// How many of the lines after which the tool's trace pauses 0.1 s text holds.
inline size_t PauseLines(const std::string& text) {
    static const std::set<std::string> kPausing = {"Str ReadFirst",      "  >>>>> Temp-SQL-Statemant <<<<<",
                                                   "  Datenbank Close",  "  Datenbank SQL-Clear",
                                                   "  Datenbank AddSql", "  Datenbank Prepare",
                                                   "  Datenbank Open",   "  Datenbank FindFirst",
                                                   "End ReadFirst"};
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += kPausing.count(line);
    return count;
}

// The perfdata is time=<seconds>s;<warn>;<crit>;0;<timeout> with the seconds
// in fixed notation, at most six decimals, then, where the probe read a
// value, value=<value>;<warn>;<crit>.
inline void ExpectPerfdata(const Check& c, const std::string& tail, const std::string& value = "") {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(c.perfdata, m, std::regex("time=(\\d+(?:\\.\\d{1,6})?)s(;[^ ]*)(?: (.*))?")))
        << c.perfdata;
    EXPECT_EQ(m[2], tail);
    EXPECT_EQ(m[3], value) << c.perfdata;
    double seconds = std::stod(m[1]);
    EXPECT_GT(seconds, 0);
    EXPECT_LE(seconds, c.run.seconds + 0.001);
}

}  // namespace plugin_test

#define REQUIRE_SQLITE() REQUIRE_SQLITE_DRIVER()
