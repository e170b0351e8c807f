// Runs the built check_norvalix as a process, as a monitoring engine does,
// with the real tool beside it, real ODBC drivers and the fault-injecting
// driver. Stand-in probes (small shell scripts named with -P) are used only
// where the real tool cannot be made to do the thing: ignore SIGTERM, leave a
// child behind, crash, or end in a code it never gives.
#include "tests/support/plugin_run.h"
#include "tests/support/silent_peer.h"

namespace {

using namespace plugin_test;
using namespace tool;

TEST_F(PluginTest, OkGivesTheToolsLineAndPerfdata) {
    REQUIRE_SQLITE();
    Check c = Plugin({"-f", WriteSettings(Lite())});
    EXPECT_EQ(c.state, "OK");
    EXPECT_EQ(c.summary, "Check DB-Connect OK (Value: 3)");
    ExpectPerfdata(c, Perfdata("", "", "10"), "value=3;;");
    EXPECT_EQ(c.longOutput, ValueLines(Lite(), false) + "Check DB-Connect OK (Value: 3)\n");
}

TEST_F(PluginTest, AMissingTableIsCriticalWithTheDriversMessage) {
    REQUIRE_SQLITE();
    Settings s = Lite("QV_SQLITE_NOTABLE");
    Check c = Plugin({"-f", WriteSettings(s), "-t", "20", "-w", "5", "-c", "9"});
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_EQ(c.summary.substr(0, 29), "probe statement failed (23): ");
    EXPECT_NE(c.summary.find("no such table: qvs112mnd"), std::string::npos) << c.summary;
    ExpectPerfdata(c, Perfdata("5", "9", "20"));
    // The tool's whole text, only its CRs gone.
    std::string head = ValueLines(s, false) + "Exception bei Datenbank Open\n" + Statement(s) + "\n[";
    EXPECT_EQ(c.longOutput.substr(0, head.size()), head) << c.longOutput;
}

TEST_F(PluginTest, TheDeadlineEndsAHangingToolWithTheTimeoutState) {
    struct Case {
        std::string timeout;
        std::string state;
    } cases[] = {{"2.5", "CRITICAL"}, {"1.5:UNKNOWN", "UNKNOWN"}, {"1:ok", "OK"}, {"1:WARNING", "WARNING"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.timeout);
        double deadline = std::stod(k.timeout);
        Check c = Plugin({"-t", k.timeout, "-f", WriteSettings(Fault("HANG_FETCH")), "-v"}, 30);
        EXPECT_EQ(c.state, k.state);
        EXPECT_GE(c.run.seconds, deadline);
        // The trace's pauses, 0.1 s after each of its lines that came, move
        // the deadline on.
        double pauses = 0.1 * static_cast<double>(PauseLines(c.longOutput));
        EXPECT_LT(c.run.seconds, deadline + pauses + kToolStopSeconds + kSlackSeconds);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(c.summary, m,
                                     std::regex("no result within the deadline of ([0-9.]+) s; the tool was "
                                                "stopped after ([0-9.]+) s")))
            << c.summary;
        EXPECT_EQ(std::stod(m[1]), deadline);
        EXPECT_GE(std::stod(m[2]), deadline);
        EXPECT_LT(std::stod(m[2]), deadline + kToolStopSeconds + kSlackSeconds);
        // The trace printed before the kill is kept. Its pauses count not
        // against the deadline, so a second of it reaches the fetch that
        // hangs, unless the tool's own start takes that long (under wine).
        const std::string head = "  prmIni  = 'qv.ini'\nStr SetDbUsr\n";
        EXPECT_EQ(c.longOutput.substr(0, head.size()), head);
        const std::string tail = "  Datenbank Open\n  Datenbank FindFirst\n";
        if (!PluginLaunched() || deadline >= 2) {
            ASSERT_GE(c.longOutput.size(), tail.size());
            EXPECT_EQ(c.longOutput.substr(c.longOutput.size() - tail.size()), tail);
        }
        EXPECT_TRUE(SeenTool().has_value()) << "the watch never saw the tool, so it proves nothing: " << SeenText();
    }
}

TEST_F(PluginTest, HelpAndVersionExitWithUnknown) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        RunResult r = RunProcess(
            PluginCommand()[0],
            [&] {
                auto argv = PluginCommand();
                argv.push_back(option);
                return argv;
            }(),
            dir_);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err, "");
        for (const char* part :
             {"Usage: check_norvalix (-f FILE or --settings-command COMMAND or --settings-credential NAME)",
              "--settings", "--settings-command", "--settings-credential", "--timeout", "--warning", "--critical", "--value-warning", "--output", "--textfile",
              "--value-critical", "--probe", "--verbose", "--version", "@10:20", "value=<value>"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part << " not in:\n" << r.out;
    }
    for (const char* option : {"-V", "--version"}) {
        SCOPED_TRACE(option);
        auto argv = PluginCommand();
        argv.push_back(option);
        RunResult r = RunProcess(argv[0], argv, dir_);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "check_norvalix " NORVALIX_VERSION "\n");
    }
}

TEST_F(PluginTest, UsageErrorsAreUnknownWithAOneLineHint) {
    const std::string usage =
        "; usage: check_norvalix (-f FILE or --settings-command COMMAND or --settings-credential NAME) "
        "[-t SECONDS[:STATE]] [-w RANGE] [-c RANGE] [-W RANGE] [-C RANGE] [-P PATH] "
        "[-v] [-o FORMAT] [-T PATH] [-h] [-V]";
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "no settings given (-f, --settings-command or --settings-credential)"},
        {{"-t", "5"}, "no settings given (-f, --settings-command or --settings-credential)"},
        {{"-f", "qv.ini", "--settings-command", "cat qv.ini"},
         "the settings come from one place: -f, --settings-command or --settings-credential, not more"},
        // The status line shows a '|' as '/': it would start the perfdata.
        {{"--settings-command", "gpg -d QV.INI.gpg | cat"},
         "bad settings command 'gpg -d QV.INI.gpg / cat': a pipe would be a shell's, and no shell runs the command: "
         "quote it, or leave it out"},
        {{"--settings-credential", "../QV.INI"},
         "bad settings credential '../QV.INI': the name of a file in $CREDENTIALS_DIRECTORY"},
        {{"-f", "qv.ini", "-w", "abc"}, "bad warning range 'abc': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "qv.ini", "-c", "20:10"}, "bad critical range '20:10': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "qv.ini", "-W", "few"}, "bad value warning range 'few': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "qv.ini", "--value-critical=1:0"},
         "bad value critical range '1:0': use 10, 10:, ~:10, 10:20 or @10:20"},
        {{"-f", "qv.ini", "-x"}, "unknown option '-x'"},
        {{"-f", "qv.ini", "--user=qvuser"}, "unknown option '--user'"},
        {{"-f", "qv.ini", "-t", "0"}, "bad timeout '0': seconds above 0 and at most 86400, then an optional :STATE"},
        {{"-f", "qv.ini", "-t", "5:SOON"}, "bad timeout state in '5:SOON': one of OK, WARNING, CRITICAL, UNKNOWN"},
        {{"-f", "qv.ini", "extra"}, "unexpected argument 'extra'"},
        {{"-f"}, "option '-f' needs a value"},
    };
    WriteSettings(Lite());
    // A probe that would leave a file behind, which the run's checks catch.
    std::string probe = dir_ + "/marker";
    std::ofstream(probe) << "#!/bin/sh\ntouch ran\n";
    fs::permissions(probe, fs::perms::owner_all);
    // Absolute as the build's own system has it: wine's drive Z: is the
    // host's root.
    const std::string absolute = PluginLaunched() ? "Z:" + probe : probe;
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.args));
        std::vector<std::string> args = {"-P", absolute};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Check c = Plugin(args);
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary, k.reason + usage);
        EXPECT_EQ(c.perfdata, "");
        EXPECT_EQ(c.longOutput, "");
        EXPECT_FALSE(fs::exists(dir_ + "/ran")) << "a usage error must not start the tool";
    }
}

TEST_F(PluginTest, EachToolCodeHasItsState) {
    REQUIRE_SQLITE();
    Settings noPass = Lite();
    struct Case {
        const char* name;
        Settings settings;
        std::set<std::string> omit;
        std::string state;
        std::string summary;  // whole, or its start when it ends in "..."
    } cases[] = {
        {"100", Lite(), {}, "OK", "Check DB-Connect OK (Value: 3)"},
        {"100 from the fault driver", Fault("OK"), {}, "OK", "Check DB-Connect OK (Value: 7)"},
        {"99 database file missing", Lite("QV_SQLITE_NOFILE"), {}, "CRITICAL", "connection not opened (99): [..."},
        {"99 login refused",
         Fault("CONNECT"),
         {},
         "CRITICAL",
         "connection not opened (99): [28000] [unixODBC]fault driver: login failed for user qvuser"},
        {"99 masked password",
         Fault("ECHO"),
         {},
         "CRITICAL",
         "connection not opened (99): [28000] ******** (withheld: the text contains the password)"},
        {"99 first of three records",
         Fault("MULTI"),
         {},
         "CRITICAL",
         "connection not opened (99): [HY000] [unixODBC]fault driver: first of three records"},
        {"99 unknown data source",
         Lite("QV_NOWHERE"),
         {},
         "CRITICAL",
         "connection not opened (99): [IM002] Data source name not found: 'QV_NOWHERE'; " + WhereSourcesAre()},
        {"23 missing table", Lite("QV_SQLITE_NOTABLE"), {}, "CRITICAL", "probe statement failed (23): [..."},
        {"23 prepare",
         Fault("PREPARE"),
         {},
         "CRITICAL",
         "probe statement failed (23): [42S02] fault driver: prepare failed"},
        {"23 first row",
         Fault("FETCH"),
         {},
         "CRITICAL",
         "probe statement failed (23): [HY000] fault driver: fetch failed"},
        {"23 no row", Fault("NOROW"), {}, "CRITICAL", "probe statement failed (23): it gave no row or an empty value"},
        {"23 NULL value",
         Fault("NULL"),
         {},
         "CRITICAL",
         "probe statement failed (23): it gave no row or an empty value"},
        {"90",
         Fault("GETDATA"),
         {},
         "UNKNOWN",
         "unexpected error in the tool (90): Unbehandelte Exception EDBEngineError: [HY000] fault driver: getdata "
         "failed"},
        {"5",
         Lite(),
         {"PASS"},
         "UNKNOWN",
         "user, password, data source or database system missing or empty in the settings file (5)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Check c = Plugin({"-f", WriteSettings(k.settings, k.omit)});
        EXPECT_EQ(c.state, k.state);
        if (k.summary.size() > 3 && k.summary.substr(k.summary.size() - 3) == "...") {
            EXPECT_EQ(c.summary.substr(0, k.summary.size() - 3), k.summary.substr(0, k.summary.size() - 3));
        } else {
            EXPECT_EQ(c.summary, k.summary);
        }
        ExpectPerfdata(c, Perfdata("", "", "10"), ValuePerfdata(k.summary));
        EXPECT_NE(c.longOutput, "");
    }
    Check missing = Plugin({"-f", "missing.ini"});
    EXPECT_EQ(missing.state, "UNKNOWN");
    EXPECT_EQ(missing.summary, "settings file not found (97): missing.ini");
    EXPECT_EQ(missing.longOutput, kNotFound.substr(0, kNotFound.size() - 1));
}

TEST_F(PluginTest, ThresholdsOnTheProbesTime) {
    REQUIRE_SQLITE();
    // A run takes far more than a microsecond and far less than a minute.
    struct Case {
        std::vector<std::string> thresholds;
        std::string state;
    } cases[] = {
        {{}, "OK"},
        {{"-w", "60"}, "OK"},
        {{"-w", "0.000001"}, "WARNING"},
        {{"-w", "0.000001:"}, "OK"},
        {{"-w", "60:"}, "WARNING"},
        {{"-w", "~:60"}, "OK"},
        {{"-w", "~:0"}, "WARNING"},
        {{"-w", "0:60"}, "OK"},
        {{"-w", "@0:60"}, "WARNING"},
        {{"-w", "@~:60"}, "WARNING"},
        {{"-w", "@60:120"}, "OK"},
        {{"-w", "-5:-1"}, "WARNING"},
        {{"-c", "0.000001"}, "CRITICAL"},
        {{"-c", "@0.000001:60"}, "CRITICAL"},
        {{"-w", "0.000001", "-c", "60"}, "WARNING"},
        {{"-w", "0.000001", "-c", "0.000002"}, "CRITICAL"},
        {{"-w", "60", "-c", "0.000002"}, "CRITICAL"},
        {{"-w", "60", "-c", "60"}, "OK"},
        // The shipped commands pass an empty argument for a threshold left out.
        {{"-w", "", "-c", ""}, "OK"},
        {{"-w", "0.000001", "-w", ""}, "OK"},
    };
    std::string path = WriteSettings(Lite());
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.thresholds));
        std::vector<std::string> args = {"-f", path};
        args.insert(args.end(), k.thresholds.begin(), k.thresholds.end());
        Check c = Plugin(args);
        EXPECT_EQ(c.state, k.state);
        std::string warn;
        std::string crit;
        for (size_t i = 0; i + 1 < k.thresholds.size(); i += 2)
            (k.thresholds[i] == "-w" ? warn : crit) = k.thresholds[i + 1];
        ExpectPerfdata(c, Perfdata(warn, crit, "10"), "value=3;;");
        std::string ok = "Check DB-Connect OK (Value: 3)";
        EXPECT_EQ(c.summary.substr(0, ok.size()), ok);
        if (k.state != "OK") {
            EXPECT_NE(c.summary.find(" but it took "), std::string::npos) << c.summary;
        }
    }
}

// The trace sleeps 0.1 s after each of its nine steps. Those pauses are left
// out of the time, and so out of the state and the perfdata: a probe whose
// own time is below -w 0.85 is OK with -v as without, where the pauses
// alone would take it past.
TEST_F(PluginTest, TheTracesPausesCountNeitherInTheTimeNorInTheState) {
    REQUIRE_SQLITE();
    std::string path = WriteSettings(Lite());
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "");
        std::vector<std::string> args = {"-f", path, "-w", "0.85"};
        if (verbose)
            args.push_back("-v");
        Check c = Plugin(args);
        ExpectPerfdata(c, Perfdata("0.85", "", "10"), "value=3;;");
        double seconds = std::stod(c.perfdata.substr(5));
        EXPECT_EQ(c.state, seconds > 0.85 ? "WARNING" : "OK") << c.perfdata;
        EXPECT_EQ(c.summary.substr(0, 30), "Check DB-Connect OK (Value: 3)");
        EXPECT_EQ(c.longOutput.find("  DbPwd  = '********'\n") != std::string::npos, verbose) << c.longOutput;
        if (!verbose)
            continue;
        // All nine came, and what the test saw the run take holds them.
        EXPECT_EQ(PauseLines(c.longOutput), 9u) << c.longOutput;
        EXPECT_GE(c.run.seconds - seconds, 0.9 - 1e-6) << c.perfdata;
    }
}

// The value the probe read, the table's row count, has thresholds of its
// own; an empty table can be an outage too.
TEST_F(PluginTest, ThresholdsOnTheValue) {
    REQUIRE_SQLITE();
    const std::string three = "Check DB-Connect OK (Value: 3)";
    const std::string zero = "Check DB-Connect OK (Value: 0)";
    struct Case {
        std::string dsn;
        std::vector<std::string> args;
        std::string state;
        std::string summary;
        std::string value;
    } cases[] = {
        {"QV_SQLITE", {}, "OK", three, "value=3;;"},
        {"QV_SQLITE_EMPTY", {}, "OK", zero, "value=0;;"},
        {"QV_SQLITE_EMPTY", {"-C", "1:"}, "CRITICAL", zero + " but the value is 0 (-C 1:)", "value=0;;1:"},
        {"QV_SQLITE", {"-C", "1:"}, "OK", three, "value=3;;1:"},
        {"QV_SQLITE", {"-W", "2"}, "WARNING", three + " but the value is 3 (-W 2)", "value=3;2;"},
        {"QV_SQLITE", {"-W", "5", "-C", "2"}, "CRITICAL", three + " but the value is 3 (-C 2)", "value=3;5;2"},
        {"QV_SQLITE",
         {"--value-warning=@3:3", "--value-critical", "~:5"},
         "WARNING",
         three + " but the value is 3 (-W @3:3)",
         "value=3;@3:3;~:5"},
        {"QV_SQLITE_EMPTY",
         {"-W", "1:", "-C", "@0:0", "-w", "60"},
         "CRITICAL",
         zero + " but the value is 0 (-C @0:0)",
         "value=0;1:;@0:0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dsn + " " + ::testing::PrintToString(k.args));
        std::vector<std::string> args = {"-f", WriteSettings(Lite(k.dsn))};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Check c = Plugin(args);
        EXPECT_EQ(c.state, k.state);
        EXPECT_EQ(c.summary, k.summary);
        bool timed = std::find(k.args.begin(), k.args.end(), "-w") != k.args.end();
        ExpectPerfdata(c, Perfdata(timed ? "60" : "", "", "10"), k.value);
    }

    // Both alert: the worse state, and both reasons.
    Check both = Plugin({"-f", WriteSettings(Lite()), "-w", "0.000001", "-C", "2"});
    EXPECT_EQ(both.state, "CRITICAL");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(both.summary, m,
                                 std::regex("Check DB-Connect OK \\(Value: 3\\) but it took [0-9.]+ s "
                                            "\\(-w 0.000001\\) and the value is 3 \\(-C 2\\)")))
        << both.summary;
}

TEST_F(PluginTest, AStopSignalToThePluginEndsTheToolAndGivesUnknown) {
    // Under wine a SIGINT reaches the plugin as a console event. Every
    // signal whose default would end the plugin is a stop: a watchdog's
    // SIGQUIT or an inherited alarm() as well.
    std::map<int, std::string> signals = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},          {SIGHUP, "SIGHUP"},
                                          {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},        {SIGALRM, "SIGALRM"},
                                          {SIGPWR, "SIGPWR"},   {SIGRTMIN + 2, "SIGRTMIN+2"}};
    if (PluginLaunched())
        signals = {{SIGINT, "CTRL_C_EVENT"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        std::chrono::steady_clock::time_point sent;
        Check c = Plugin({"-f", WriteSettings(Fault("HANG_FETCH")), "-t", "20"}, 30, [&](Watcher& watcher) {
            auto tool = watcher.Tool(20);
            auto plugin = watcher.Plugin();
            if (!tool || !plugin)
                return;
            // Let the tool reach its hanging fetch.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            sent = std::chrono::steady_clock::now();
            kill(plugin->pid, signal);
        });
        ASSERT_TRUE(SeenTool().has_value()) << SeenText();
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary.substr(0, 21 + name.size()), "interrupted by " + name + " after");
        EXPECT_NE(c.summary.find("; the tool was stopped"), std::string::npos) << c.summary;
        double reaction = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_LT(reaction, kToolStopSeconds + kSlackSeconds);
        EXPECT_LT(c.run.seconds, 15);
    }
}

TEST_F(PluginTest, AKilledPluginTakesTheToolWithIt) {
    // SIGKILL cannot be caught: on Linux the kernel sends the tool SIGTERM
    // when the plugin dies, on Windows the job object ends it. Under wine
    // SIGTERM ends the plugin's process without a word, too.
    std::vector<int> signals = {SIGKILL};
    if (PluginLaunched())
        signals.push_back(SIGTERM);
    std::string path = WriteSettings(Fault("HANG_FETCH"));
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        Watcher watcher(dir_, base_);
        std::optional<Process> tool;
        std::thread killer([&] {
            tool = watcher.Tool(20);
            if (auto plugin = watcher.Plugin()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                kill(plugin->pid, signal);
            }
        });
        std::vector<std::string> argv = PluginCommand();
        argv.insert(argv.end(), {"-f", path, "-t", "20"});
        ChildProcess run(argv[0], argv, dir_, env_);
        watcher.Follow(run.pid());
        RunResult r = run.Wait(30);
        killer.join();
        watcher.Stop();
        EXPECT_EQ(r.signal, signal);
        EXPECT_LT(r.seconds, 15);
        ASSERT_TRUE(tool.has_value());
        seen_ = watcher.Seen();
        ExpectNothingLeft();
    }
}

TEST_F(PluginTest, ASettingsPathWithBlanksReachesTheTool) {
    REQUIRE_SQLITE();
    fs::create_directory(dir_ + "/my folder");
    std::string path = "my folder/q v.ini";
    secrets_.insert(Lite().password);
    Write(path, SettingsText(Lite()));
    Check c = Plugin({"-f", path});
    EXPECT_EQ(c.state, "OK");
}


// The settings from a command, on Linux and on Windows alike: the same
// result as from the file, and each way the command fails named. On Linux
// the tool reads them from a sealed memory file, on Windows from a named
// pipe of the plugin's (tests/plugin_settings_test.cc has the rest).
TEST_F(PluginTest, ASettingsCommandGivesTheResultOfTheFile) {
    REQUIRE_SQLITE();
    const bool windows = PluginLaunched();
    struct Command {
        std::string print, fail, wait, program;
    } const command = windows ? Command{"cmd /c type qv.ini", "cmd /c exit 3", "ping -n 60 127.0.0.1", "ping"}
                              : Command{"cat qv.ini", "sh -c 'exit 3'", "sleep 60", "sleep"};
    for (const Settings& s : {Lite(), Lite("QV_SQLITE_NOTABLE"), Fault("ECHO")}) {
        SCOPED_TRACE(s.database);
        WriteSettings(s);
        Check byFile = Plugin({"-f", "qv.ini"});
        Check c = Plugin({"--settings-command", command.print});
        EXPECT_EQ(c.state, byFile.state);
        EXPECT_EQ(c.summary, byFile.summary);
        EXPECT_EQ(c.longOutput, byFile.longOutput);
    }
    Check failed = Plugin({"--settings-command", command.fail});
    EXPECT_EQ(failed.state, "UNKNOWN");
    const std::string program = windows ? "cmd" : "sh";
    EXPECT_EQ(failed.summary, "the settings command " + program + " ended with exit code 3; its output is not used");
    Check missing = Plugin({"--settings-command", "no-such-decrypter qv.ini"});
    EXPECT_EQ(missing.state, "UNKNOWN");
    const std::string notFound = "the settings command no-such-decrypter could not be started: no-such-decrypter: not found in PATH (";
    EXPECT_EQ(missing.summary.substr(0, notFound.size()), notFound);
    Check late = Plugin({"--settings-command", command.wait, "-t", "2"});
    EXPECT_EQ(late.state, "UNKNOWN");
    EXPECT_EQ(late.summary,
              "the settings command " + command.program + " gave no settings within the deadline of 2 s, and was stopped");
    EXPECT_GE(late.run.seconds, 2);
    EXPECT_LT(late.run.seconds, 2 + kGraceSeconds + kSlackSeconds);
    if (windows) {
        Check credential = Plugin({"--settings-credential", "QV.INI"});
        EXPECT_EQ(credential.state, "UNKNOWN");
        EXPECT_EQ(credential.summary,
                  "--settings-credential reads a systemd credentials directory, which Windows does not have");
    }
}

// Each engine's convention for the exit code: a Zabbix item and a Checkmk
// local check take what is printed, the state in it; the textfile's writer
// exits 0 once the metrics are out.
TEST_F(PluginTest, EachFormatExitsByItsEnginesConvention) {
    REQUIRE_SQLITE();
    struct Case {
        const char* name;
        Settings settings;
        std::vector<std::string> args;
        int state;
    } cases[] = {
        {"OK", Lite(), {"-f", "qv.ini"}, 0},
        {"99 with the password withheld", Fault("ECHO"), {"-f", "qv.ini"}, 2},
        {"97", Lite(), {"-f", "missing.ini"}, 3},
        {"a usage error", Lite(), {"-f", "qv.ini", "-w", "abc"}, 3},
    };
    for (const Case& k : cases) {
        WriteSettings(k.settings);
        for (const char* format : {"json", "prometheus", "checkmk"}) {
            SCOPED_TRACE(std::string(k.name) + " " + format);
            std::vector<std::string> args = k.args;
            args.insert(args.end(), {"-o", format});
            RunResult r = RunFormat(args);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            std::string state = std::to_string(k.state);
            if (std::string(format) == "json") {
                EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
                EXPECT_NE(r.out.find(",\"state_code\":" + state + ","), std::string::npos) << r.out;
            } else if (std::string(format) == "checkmk") {
                EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
                EXPECT_EQ(r.out.substr(0, 2), state + " ") << r.out;
            } else {
                EXPECT_NE(r.out.find("\nnorvalix_check_state{settings=\"" + k.args[1] + "\"} " + state + "\n"),
                          std::string::npos)
                    << r.out;
            }
        }
    }
}

// A reader sees the old textfile or the new one, never a part; the new one
// is readable by the collector's own user.
TEST_F(PluginTest, TheTextfileIsReplacedWholeAndReadableByTheCollector) {
    REQUIRE_SQLITE();
    std::string folder = base_ + "/node-exporter";
    fs::create_directory(folder);
    std::string textfile = folder + "/quarvello.prom";
    std::string settings = WriteSettings(Lite());
    std::ofstream(textfile) << "old\n";
    std::ifstream old(textfile);
    RunResult r = RunFormat({"-f", settings, "-o", "prometheus", "-T", textfile});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    std::string kept((std::istreambuf_iterator<char>(old)), {});
    EXPECT_EQ(kept, "old\n") << "the file was written in place, not replaced";
    std::ifstream in(textfile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\nnorvalix_check_success{settings=\"qv.ini\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnorvalix_probe_value{settings=\"qv.ini\"} 3\n"), std::string::npos) << text;
    if (!PluginLaunched()) {
        EXPECT_EQ(fs::status(textfile).permissions(), fs::perms(0644));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quarvello.prom"}) << "a temporary file was left";

    // A folder that is not there: nothing written, the reason printed, 1
    // for the service manager.
    std::string missing = base_ + "/none/quarvello.prom";
    RunResult failed = RunFormat({"-f", settings, "-o", "prometheus", "-T", missing});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out.substr(0, 45), "check_norvalix: the textfile is not written: ") << failed.out;
    EXPECT_NE(failed.out.find(base_ + "/none/quarvello.prom"), std::string::npos) << failed.out;
    EXPECT_FALSE(fs::exists(base_ + "/none"));

    // A name the collector would skip: the metrics, with the mistake as
    // their status, on standard output.
    RunResult skipped = RunFormat({"-f", settings, "-o", "prometheus", "-T", folder + "/quarvello.txt"});
    EXPECT_EQ(skipped.exitCode, 1);
    EXPECT_NE(skipped.out.find("norvalix_check_failure{settings=\"qv.ini\",cause=\"check\"} 1\n"),
              std::string::npos)
        << skipped.out;
    EXPECT_NE(skipped.out.find("status=\"bad textfile '" + folder + "/quarvello.txt': its name must end in .prom"),
              std::string::npos)
        << skipped.out;
    EXPECT_FALSE(fs::exists(folder + "/quarvello.txt"));
}

// The cases below need POSIX processes and signals, or stand-in scripts.
class PluginPosixTest : public PluginTest {
protected:
    void SetUp() override {
        if (PluginLaunched())
            GTEST_SKIP() << "runs the Linux build only";
        PluginTest::SetUp();
    }
};

TEST_F(PluginPosixTest, DriverBytesThatAreNoUtf8AreReadAsLatin1) {
    // Under wine the ANSI code page would stand between the bytes and the driver.
    // The driver manager echoes the data source's name, bytes as read.
    Settings s = Lite("QV|caf\xE9 \xC3\xA4\xFF");
    Check c = Plugin({"-f", WriteSettings(s)});
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_EQ(c.summary,
              "connection not opened (99): [IM002] Data source name not found: 'QV/caf\xC3\xA9 \xC3\xA4\xC3\xBF'; " +
                  WhereSourcesAre());
    EXPECT_NE(c.longOutput.find("  DbName = 'QV/caf\xC3\xA9 \xC3\xA4\xC3\xBF'\n"), std::string::npos) << c.longOutput;
}

// Root reads every file: as root the plugin runs as nobody, whom a root-owned
// file of mode 0600 shuts out, as it shuts out nagios; as another user it
// runs as that user, with files of mode 0. The tool reads a file it cannot
// open as empty and a folder it may not enter as no file; the status line
// names the cause, and the tool's own text stays the long output.
TEST_F(PluginPosixTest, ASettingsFileThisUserCannotReadIsNamed) {
    std::string user = UserName();
    if (geteuid() == 0) {
        user = "nobody";
        RunAsNobody();
        // Nobody may pass through the test's folders, and no further.
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    }
    auto shutOut = [&](const std::string& path) {
        if (geteuid() == 0)
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
        else
            fs::permissions(path, fs::perms::none);
    };
    Settings s = Lite();
    secrets_.insert(s.password);
    Write("qv.ini", SettingsText(s));
    shutOut(dir_ + "/qv.ini");
    fs::create_directory(dir_ + "/locked");
    Write("locked/qv.ini", SettingsText(s));
    shutOut(dir_ + "/locked");

    Check unreadable = Plugin({"-f", "qv.ini"});
    EXPECT_EQ(unreadable.state, "UNKNOWN");
    EXPECT_EQ(unreadable.summary,
              "the settings file cannot be read by user " + user + " (5): qv.ini: Permission denied");
    ExpectPerfdata(unreadable, Perfdata("", "", "10"));
    std::string empty = ValueLines(Settings{"", "", "", ""}, false) + kSettingEmpty;
    while (empty.back() == '\n')
        empty.pop_back();
    EXPECT_EQ(unreadable.longOutput, empty + "\n");

    Check unreachable = Plugin({"-f", "locked/qv.ini"});
    EXPECT_EQ(unreachable.state, "UNKNOWN");
    EXPECT_EQ(unreachable.summary,
              "the settings file cannot be read by user " + user + " (97): locked/qv.ini: Permission denied");
    EXPECT_EQ(unreachable.longOutput, kNotFound.substr(0, kNotFound.size() - 1));

    // What the plugin cannot see into stays as the tool says it.
    Check missing = Plugin({"-f", "none/qv.ini"});
    EXPECT_EQ(missing.summary, "settings file not found (97): none/qv.ini");
    fs::permissions(dir_ + "/locked", fs::perms::owner_all);
}

// unixODBC reads the user's data sources from $ODBCINI, else from .odbc.ini
// in the home folder of the user's passwd entry, whatever $HOME says, and
// the system's from odbc.ini in $ODBCSYSINI, else in /etc.
TEST_F(PluginPosixTest, AnUnknownDataSourceNamesWhereThisUserLooks) {
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    const std::string home = me->pw_dir;
    const std::string odbc = odbc_;
    struct Case {
        const char* name;
        std::vector<std::string> launcher;
        std::string where;
    } cases[] = {
        {"both named", {}, odbc + "/odbc.ini (ODBCINI) and " + odbc + "/odbc.ini (ODBCSYSINI)"},
        {"no ODBCINI",
         {"env", "-u", "ODBCINI", "HOME=" + dir_},
         home + "/.odbc.ini and " + odbc + "/odbc.ini (ODBCSYSINI)"},
        {"neither", {"env", "-u", "ODBCINI", "-u", "ODBCSYSINI"}, home + "/.odbc.ini and /etc/odbc.ini"},
        // ODBCSEARCH makes the driver manager read one file; before, the
        // hint named both.
        {"the system's alone",
         {"env", "ODBCSEARCH=ODBC_SYSTEM_DSN"},
         odbc + "/odbc.ini (ODBCSYSINI), as ODBCSEARCH=ODBC_SYSTEM_DSN makes it look"},
        {"the user's alone",
         {"env", "ODBCSEARCH=ODBC_USER_DSN"},
         odbc + "/odbc.ini (ODBCINI), as ODBCSEARCH=ODBC_USER_DSN makes it look"},
        {"both as one",
         {"env", "ODBCSEARCH=ODBC_BOTH_DSN"},
         odbc + "/odbc.ini (ODBCINI) and " + odbc + "/odbc.ini (ODBCSYSINI), as ODBCSEARCH=ODBC_BOTH_DSN makes it look"},
    };
    Settings s = Lite("QV_NOWHERE");
    std::string path = WriteSettings(s);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        launcher_ = k.launcher;
        Check c = Plugin({"-f", path});
        EXPECT_EQ(c.state, "CRITICAL");
        EXPECT_EQ(c.summary, "connection not opened (99): [IM002] Data source name not found: 'QV_NOWHERE'; user " +
                                 UserName() + " looks for it in " + k.where);
        EXPECT_EQ(c.longOutput,
                  ValueLines(s, false) + kConnectFailure + "IM002] Data source name not found: 'QV_NOWHERE'\n");
    }
    // As another user: that user's home.
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr)
        return;
    std::string nobodysHome = nobody->pw_dir;
    RunAsNobody();
    launcher_.insert(launcher_.end(), {"env", "-u", "ODBCINI"});
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir_ + "/qv.ini", fs::perms::others_read, fs::perm_options::add);
    Check c = Plugin({"-f", path});
    EXPECT_EQ(c.summary,
              "connection not opened (99): [IM002] Data source name not found: 'QV_NOWHERE'; user nobody "
              "looks for it in " +
                  nobodysHome + "/.odbc.ini and " + odbc + "/odbc.ini (ODBCSYSINI)");
}

// unixODBC's own trace ([ODBC] Trace = Yes in odbcinst.ini) writes every
// connect, with the user, the data source, the statement and the
// password's length, into a file that every user may read. The status line
// names it, whatever the state.
TEST_F(PluginPosixTest, ASwitchedOnTraceOfTheDriverManagerIsNamed) {
    REQUIRE_SQLITE();
    const std::string log = base_ + "/sql.log";
    odbc_config::Write(odbc_ + "/odbcinst.ini",
                       odbc_config::Section("ODBC", {{"Trace", "Yes"}, {"TraceFile", log}}) +
                           odbc_config::Driver("NV SQLite3", local_odbc::SqliteDriver()) +
                           odbc_config::Driver("NV Fault", NVFAULT_DRIVER));
    const std::string named = "; unixODBC's trace is on (Trace in [ODBC] of " + odbc_ +
                              "/odbcinst.ini): it writes the user, the data source and the statement of every check "
                              "into " +
                              log;
    Check ok = Plugin({"-f", WriteSettings(Lite())});
    EXPECT_EQ(ok.state, "OK");
    EXPECT_EQ(ok.summary, "Check DB-Connect OK (Value: 3)" + named);
    EXPECT_TRUE(fs::exists(log)) << "the driver manager wrote no trace, so this proves nothing";
    Check failed = Plugin({"-f", WriteSettings(Lite("QV_SQLITE_NOTABLE"))});
    EXPECT_EQ(failed.state, "CRITICAL");
    EXPECT_EQ(failed.summary.substr(failed.summary.size() - named.size()), named);
    // Switched off, as unixODBC reads the switch: not "No", "0" nor "Off".
    for (const char* off : {"No", "0", "Off"}) {
        SCOPED_TRACE(off);
        odbc_config::Write(odbc_ + "/odbcinst.ini",
                           odbc_config::Section("ODBC", {{"Trace", off}, {"TraceFile", log}}) +
                               odbc_config::Driver("NV SQLite3", local_odbc::SqliteDriver()));
        EXPECT_EQ(Plugin({"-f", WriteSettings(Lite())}).summary, "Check DB-Connect OK (Value: 3)");
    }
}

TEST_F(PluginPosixTest, TheToolGetsThePathAloneInItsOwnProcessGroup) {
    Settings s = Fault("HANG_FETCH");
    std::string path = WriteSettings(s);
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "");
        std::vector<std::string> args = {"-f", path, "-t", "1"};
        if (verbose)
            args.push_back("-v");
        Check c = Plugin(args);
        EXPECT_EQ(c.state, "CRITICAL");
        auto tool = SeenTool();
        auto plugin = [&]() -> std::optional<Process> {
            for (const auto& [pid, p] : seen_)
                if (IsPlugin(p))
                    return p;
            return std::nullopt;
        }();
        ASSERT_TRUE(tool && plugin);
        std::vector<std::string> expected = {NORVALIX_BINARY, path};
        if (verbose)
            expected.push_back("/D");
        EXPECT_EQ(tool->argv, expected);
        EXPECT_EQ(tool->pgid, tool->pid);
        EXPECT_NE(tool->pgid, plugin->pgid);
    }
}

TEST_F(PluginPosixTest, APeerThatNeverAnswersEndsAtTheDeadline) {
    if (std::string(PSQL_ODBC_DRIVER).empty())
        GTEST_SKIP() << "psqlODBC is missing";
    SilentPeer peer;
    // No connect_timeout: only the plugin's deadline ends the wait.
    WriteOdbc(odbc_config::PgSource("QV_PG_SILENT", peer.port()));
    Settings s{"qvuser", FreshSecret("Silent-pw-"), "QV_PG_SILENT", "POSTGRES"};
    Check c = Plugin({"-f", WriteSettings(s), "-t", "2"});
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_GE(c.run.seconds, 2);
    EXPECT_LT(c.run.seconds, 2 + kToolStopSeconds + kSlackSeconds);
    EXPECT_EQ(c.summary.substr(0, 37), "no result within the deadline of 2 s;");
    ExpectPerfdata(c, Perfdata("", "", "2"));
    EXPECT_EQ(c.longOutput, ValueLines(s, false));
    EXPECT_TRUE(SeenTool().has_value());
}

// A caller that ignores a signal (nohup: SIGHUP; a background job of a shell
// without job control: SIGINT) relies on it staying ignored, in the plugin
// and in the tool the plugin starts: the check goes on to its result, here
// the deadline's.
TEST_F(PluginPosixTest, ASignalIgnoredAtStartStaysIgnoredInThePluginAndTheTool) {
    launcher_ = {"/bin/sh", "-c", "trap '' HUP INT && exec \"$0\" \"$@\""};
    Check c = Plugin({"-f", WriteSettings(Fault("HANG_FETCH")), "-t", "3"}, 30, [&](Watcher& watcher) {
        auto tool = watcher.Tool(20);
        auto plugin = watcher.Plugin();
        ASSERT_TRUE(tool && plugin);
        for (int sig : {SIGHUP, SIGINT}) {
            SCOPED_TRACE(sig);
            unsigned long long bit = 1ULL << (sig - 1);
            for (int pid : {plugin->pid, tool->pid}) {
                EXPECT_NE(StatusMask(pid, "SigIgn") & bit, 0u) << pid;
                kill(pid, sig);
            }
            // The kernel drops it in the plugin at once; the tool takes it
            // from its signal mask and drops it.
            EXPECT_EQ(StatusMask(plugin->pid, "ShdPnd") & bit, 0u);
            for (int i = 0; i < 1000 && (StatusMask(tool->pid, "ShdPnd") & bit) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(StatusMask(tool->pid, "ShdPnd") & bit, 0u);
        }
    });
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_EQ(c.summary.substr(0, 37), "no result within the deadline of 3 s;") << c.summary;
    EXPECT_TRUE(SeenTool().has_value()) << SeenText();
}

TEST_F(PluginPosixTest, AToolThatIgnoresSigtermGetsSigkillTwoSecondsLater) {
    // The real tool dies of SIGTERM; a stand-in ignores it, and so does the
    // child it leaves in its process group.
    std::string probe = Script("stubborn", "trap '' TERM\nsleep 60 &\necho started\nwait");
    Check c = Plugin({"-f", "qv.ini", "-P", probe, "-t", "1"});
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_GE(c.run.seconds, 1 + kGraceSeconds);
    EXPECT_LT(c.run.seconds, 1 + kGraceSeconds + kSlackSeconds);
    EXPECT_EQ(c.longOutput, "started\n");
    bool sawSleep = false;
    for (const auto& [pid, p] : seen_)
        sawSleep |= !p.argv.empty() && p.argv[0] == "sleep";
    EXPECT_TRUE(sawSleep);
}

TEST_F(PluginPosixTest, AChildLeftBehindByTheToolIsEnded) {
    // The tool ends at once with its code; what it started must not stay.
    std::string probe = Script("leaver", "sleep 60 &\necho 'Check DB-Connect OK (Value: 1)'\nexit 100");
    Check c = Plugin({"-f", "qv.ini", "-P", probe});
    EXPECT_EQ(c.state, "OK");
    EXPECT_EQ(c.summary, "Check DB-Connect OK (Value: 1)");
    // A plugin that waited for the child would reach the default deadline.
    EXPECT_LT(c.run.seconds, 10);
}

TEST_F(PluginPosixTest, AValueThatIsNoNumberHasNoPerfdataAndCannotBeJudged) {
    // A count is always a number; a stand-in prints what a probe of another
    // kind might.
    std::string probe = Script("words", "echo 'Check DB-Connect OK (Value: n/a)'\nexit 100");
    Check plain = Plugin({"-f", "qv.ini", "-P", probe});
    EXPECT_EQ(plain.state, "OK");
    ExpectPerfdata(plain, Perfdata("", "", "10"));
    Check judged = Plugin({"-f", "qv.ini", "-P", probe, "-C", "1:"});
    EXPECT_EQ(judged.state, "UNKNOWN");
    EXPECT_EQ(judged.summary,
              "Check DB-Connect OK (Value: n/a) but the value cannot be read as a number, so -W/-C cannot judge it");
    ExpectPerfdata(judged, Perfdata("", "", "10"));
}

TEST_F(PluginPosixTest, SignalsOtherCodesAndNoToolAreUnknown) {
    std::string missing = dir_ + "/none";
    std::string plain = dir_ + "/plain";
    std::ofstream(plain) << "not a program\n";
    struct Case {
        const char* name;
        std::string probe;
        std::string summary;
    } cases[] = {
        {"crash", Script("crash", "kill -SEGV $$"), "the tool was killed by SIGSEGV; what it printed is not shown"},
        // The tool ends by a stop signal it was sent.
        {"abort", Script("abort", "kill -ABRT $$"), "the tool was killed by SIGABRT"},
        {"killed", Script("killed", "kill -KILL $$"), "the tool was killed by SIGKILL; what it printed is not shown"},
        {"code 0", Script("zero", "exit 0"),
         "the tool ended with exit code 0, which it never gives; what it printed is not shown"},
        {"code 1", Script("one", "exit 1"),
         "the tool ended with exit code 1, which it never gives; what it printed is not shown"},
        {"code 101", Script("hundred-one", "exit 101"),
         "the tool ended with exit code 101, which it never gives; what it printed is not shown"},
        // The real tool, called without the path: its own 98.
        {"98", Script("nopath", "exec " NORVALIX_BINARY), "the tool got no settings path (98)"},
        {"missing", missing, "the tool could not be started: " + missing + ": No such file or directory"},
        {"not executable", plain, "the tool could not be started: " + plain + ": Permission denied"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Check c = Plugin({"-f", "qv.ini", "-P", k.probe});
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary, k.summary);
        ExpectPerfdata(c, Perfdata("", "", "10"));
    }
}

// -P runs only what speaks for itself: given by its absolute path, and
// where no user but root and this one can change it. What a probe prints
// is shown only where it ended as the tool ends, and never the password.
TEST_F(PluginPosixTest, AProbeCannotShowTheSettingsFile) {
    Settings s = Lite();
    std::string path = WriteSettings(s);
    // /bin/cat prints the settings file, the password with it, and ends in 0.
    Check cat = Plugin({"-f", path, "-P", "/bin/cat"});
    EXPECT_EQ(cat.state, "UNKNOWN");
    EXPECT_EQ(cat.summary, "the tool ended with exit code 0, which it never gives; what it printed is not shown");
    EXPECT_EQ(cat.longOutput, "");

    // One that ends as the tool does, with the settings file printed first.
    std::string printer = Script("printer", "cat \"$1\"\necho 'Check DB-Connect OK (Value: 1)'\nexit 100");
    Check printed = Plugin({"-f", path, "-P", printer});
    EXPECT_EQ(printed.state, "OK");
    std::string withheld = SettingsText(s);
    withheld.erase(std::remove(withheld.begin(), withheld.end(), '\r'), withheld.end());
    const std::string entry = "2;PASS;" + s.password + "\n";
    ASSERT_NE(withheld.find(entry), std::string::npos);
    withheld.replace(withheld.find(entry), entry.size(), "******** (withheld: the text contains the password)\n");
    EXPECT_EQ(printed.longOutput, withheld + "Check DB-Connect OK (Value: 1)\n");

    // A bare name is not looked for in the folder the engine runs it in.
    Script("norvalix", "touch ran\necho 'Check DB-Connect OK (Value: 1)'\nexit 100");
    Check bare = Plugin({"-f", path, "-P", "norvalix"});
    EXPECT_EQ(bare.state, "UNKNOWN");
    EXPECT_EQ(bare.summary.substr(0, bare.summary.find(';')),
              "the probe must be given by its absolute path, not 'norvalix'");
    EXPECT_FALSE(fs::exists(dir_ + "/ran"));
}

TEST_F(PluginPosixTest, AProbeThatAnotherUserCanChangeIsNotRun) {
    std::string path = WriteSettings(Lite());
    fs::create_directory(dir_ + "/shared");
    std::string inShared = dir_ + "/shared/norvalix";
    std::ofstream(inShared) << "#!/bin/sh\ntouch ran\nexit 100\n";
    fs::permissions(inShared, fs::perms::owner_all);
    fs::permissions(dir_ + "/shared", fs::perms::all);
    std::string writable = Script("writable", "touch ran\nexit 100");
    fs::permissions(writable, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                                  fs::perms::others_exec);
    fs::create_directory(dir_ + "/sticky");
    fs::permissions(dir_ + "/sticky", fs::perms::all | fs::perms::sticky_bit);
    std::string inSticky = dir_ + "/sticky/norvalix";
    std::ofstream(inSticky) << "#!/bin/sh\necho 'Check DB-Connect OK (Value: 7)'\nexit 100\n";
    fs::permissions(inSticky, fs::perms::owner_all);
    struct Case {
        std::string probe;
        std::string summary;
    } cases[] = {
        {inShared, "the tool could not be started: " + inShared +
                       ": not run, since another user than root and this one can change " + dir_ +
                       "/shared (owner uid " + std::to_string(geteuid()) + ", mode 0777)"},
        {writable, "the tool could not be started: " + writable +
                       ": not run, since another user than root and this one can change " + writable +
                       " (owner uid " + std::to_string(geteuid()) + ", mode 0775)"},
        // A link is judged by what it leads to.
        {dir_ + "/sticky/../shared/norvalix", "the tool could not be started: " + dir_ +
                                                  "/sticky/../shared/norvalix: not run, since another user than "
                                                  "root and this one can change " +
                                                  dir_ + "/shared (owner uid " + std::to_string(geteuid()) +
                                                  ", mode 0777)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.probe);
        Check c = Plugin({"-f", path, "-P", k.probe});
        EXPECT_EQ(c.state, "UNKNOWN");
        EXPECT_EQ(c.summary, k.summary);
        EXPECT_FALSE(fs::exists(dir_ + "/ran"));
    }
    // A folder with the sticky bit, as /tmp, lets others add files but not
    // replace this user's.
    Check sticky = Plugin({"-f", path, "-P", inSticky});
    EXPECT_EQ(sticky.state, "OK") << sticky.summary;
    // Owned by another user.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        std::string theirs = Script("theirs", "touch ran\nexit 100");
        ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        Check c = Plugin({"-f", path, "-P", theirs});
        EXPECT_EQ(c.summary, "the tool could not be started: " + theirs +
                                 ": not run, since another user than root and this one can change " + theirs +
                                 " (owner uid " + std::to_string(nobody->pw_uid) + ", mode 0700)");
        EXPECT_FALSE(fs::exists(dir_ + "/ran"));
    }
}

// On a loaded machine a sleep of the trace ends late, and the lateness is
// the trace's, not the database's: each pause is taken out as it happened.
// The real tool's sleeps cannot be made late at will; a stand-in prints a
// passing probe's trace and sleeps 0.15 s after each of its pause lines,
// with the database's work after the last four a moment of its own.
// Before, each pause was taken out as 0.1 s, and the lateness, 0.45 s in
// all, counted as the probe's time.
TEST_F(PluginPosixTest, TheTracesPausesAreTakenOutAsTheyHappened) {
    if (!fs::exists("/bin/sleep"))
        GTEST_SKIP() << "no /bin/sleep";
    std::string script = "echo \"  prmIni  = '$1'\"\necho 'Str GetSQL'\n";
    for (const char* line : {"Str ReadFirst", "  >>>>> Temp-SQL-Statemant <<<<<", "  'select count(*) from qvs112mnd'",
                             "  Datenbank Close", "  Datenbank SQL-Clear", "  Datenbank AddSql", "  Datenbank Prepare",
                             "  Datenbank Open", "  Datenbank FindFirst", "End ReadFirst"}) {
        script += "echo \"" + std::string(line) + "\"\n";
        if (std::string(line) != "  >>>>> Temp-SQL-Statemant <<<<<")
            script += "/bin/sleep 0.15\n";
    }
    script += "echo 'Check DB-Connect OK (Value: 3)'\nexit 100";
    std::string probe = Script("late", script);
    Check c = Plugin({"-f", "qv.ini", "-P", probe, "-v"});
    EXPECT_EQ(c.state, "OK");
    EXPECT_EQ(PauseLines(c.longOutput), 9u) << c.longOutput;
    double seconds = std::stod(c.perfdata.substr(5));
    // Nine pauses of at least 0.15 s each are left out; 0.1 s each would
    // leave 0.45 s in.
    EXPECT_LT(seconds, c.run.seconds - 9 * 0.15 + 0.2) << c.perfdata;
    EXPECT_GE(c.run.seconds, 9 * 0.15);
}

// What a probe prints beyond what the tool ever prints is read and dropped:
// a probe that never stops writing cannot fill the plugin's memory. Before,
// the plugin kept every byte, 280 MB for -t 3.
TEST_F(PluginPosixTest, AProbeThatNeverStopsWritingCannotFillThePluginsMemory) {
    Check c = Plugin({"-f", "qv.ini", "-P", "/usr/bin/yes", "-t", "3"}, 60);
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_LE(c.longOutput.size(), (4u << 20) + 1);
    EXPECT_GT(c.longOutput.size(), 1u << 20) << "yes wrote less than the plugin keeps";
    // The plugin's peak, the 4 MB it keeps and what cleaning them takes.
    EXPECT_LT(c.run.maxRssKb, 64 * 1024);
}

// Whatever the probe left behind, the plugin reports 2.5 s after its
// deadline at the most (the shipped commands' timeouts leave it 3): here a
// probe that ignores SIGTERM, and a process of another session that holds
// the output pipe for a minute. The pipe is read for 0.5 s after the
// probe's end; the slack, as in every deadline case, is for starting and
// reaping the plugin, which a sanitized build on a loaded machine makes
// take more than the 0.5 s the guide leaves.
TEST_F(PluginPosixTest, AProcessThatHoldsThePipeCannotDelayTheReport) {
    const std::string left = base_ + "/left.pid";
    std::string probe = Script("holder", "trap '' TERM\n(cd / && exec setsid sleep 60) &\necho $! >'" + left +
                                              "'\necho started\nwhile :; do sleep 1; done");
    // Once the plugin has ended, the holder goes too: nothing of the run may
    // be left when the run's checks look.
    int holder = 0;
    Check c = Plugin({"-f", "qv.ini", "-P", probe, "-t", "1"}, 60, [&](Watcher& watcher) {
        std::optional<Process> plugin;
        PollUntil([&] { return (plugin = watcher.Plugin()).has_value(); }, 30);
        PollUntil([&] { return fs::exists(left); }, 30);
        if (plugin)
            PollUntil(
                [&] {
                    const std::vector<Process> live = ProcessesOf("", "");
                    return std::none_of(live.begin(), live.end(), [&](const Process& p) { return p.pid == plugin->pid; });
                },
                30);
        std::ifstream pid(left);
        pid >> holder;
        if (holder > 0)
            kill(holder, SIGKILL);
    });
    EXPECT_GT(holder, 0) << "the probe left no process behind, so this proves nothing";
    EXPECT_EQ(c.state, "CRITICAL");
    EXPECT_EQ(c.longOutput, "started\n");
    EXPECT_GE(c.run.seconds, 1 + kGraceSeconds);
    EXPECT_LT(c.run.seconds, 1 + kGraceSeconds + kDrainSeconds + kSlackSeconds);
}

TEST_F(PluginPosixTest, TheToolBesideThePluginComesFirstThenTheInstalledOne) {
    fs::create_directory(dir_ + "/bin");
    fs::copy_file(CHECK_NORVALIX_BINARY, dir_ + "/bin/check_norvalix");
    RunResult alone = RunProcess(dir_ + "/bin/check_norvalix", {"check_norvalix", "-f", "qv.ini"}, dir_, env_);
    EXPECT_EQ(alone.exitCode, 3);
    EXPECT_EQ(alone.out.substr(0, alone.out.find(" | ")),
              "NORVALIX UNKNOWN - the tool could not be started: " NORVALIX_INSTALLED_TOOL
              ": No such file or directory");

    Script("bin/norvalix", "echo \"Check DB-Connect OK (Value: $1)\"\nexit 100");
    RunResult beside = RunProcess(dir_ + "/bin/check_norvalix", {"check_norvalix", "-f", "qv.ini"}, dir_, env_);
    EXPECT_EQ(beside.exitCode, 0);
    EXPECT_EQ(beside.out.substr(0, beside.out.find(" | ")), "NORVALIX OK - Check DB-Connect OK (Value: qv.ini)");
    fs::remove_all(dir_ + "/bin");
}

}  // namespace
