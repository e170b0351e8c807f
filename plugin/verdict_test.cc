/*
 * Tests how Judge turns a ToolRun and Options into a Verdict, and how Report renders that verdict.
 * A ToolRun records how the tool ended, its exit code or signal, its printed text and its seconds.
 * Options carry the settings path, the time and value ranges and the timeout. The Verdict holds
 * the state, the summary, the long output, the failure kind, the tool's code and the thresholds it
 * kept. Report joins run, options and verdict into the status line, the perfdata and the long
 * output. Surroundings stubs stand in for the user name, the file access check and the data source
 * hint, so no test touches the real system.
 */
#include "plugin/verdict.h"

#include <gtest/gtest.h>

namespace plugin {
namespace {

// The settings lines the tool prints before its result. Many runs start with these, which shows
// that the summary skips them and takes the success or exception line instead.
const std::string kValues = "  DbUsr  = 'qvuser'\n  DbName = 'QV_PG'\n  DbSys  = 'POSTGRES'\n";
// Ends in \r\n; the Report test expects the carriage return to be gone from the long output.
const std::string kStatement = "select count(*) from qvsystem.qvs112mnd\r\n";

// A run that ended by exiting with the given code and text. The default of 0.25 s only matters
// where a time threshold or the perfdata reads it.
ToolRun Exited(int code, const std::string& text, double seconds = 0.25) {
    ToolRun run;
    run.end = ToolRun::End::kExited;
    run.code = code;
    run.text = text;
    run.seconds = seconds;
    return run;
}

// The ranges given, on the time (-w, -c) and on the value (-W, -C).
Options Thresholds(const char* warning, const char* critical, const char* valueWarning = nullptr,
                   const char* valueCritical = nullptr) {
    // Every range starts unset, and Judge applies no threshold where a range stays unset.
    Options options;
    // Each non-null text is parsed into its matching optional range; a null skips it. So
    // Thresholds(nullptr, "1") sets only critical, to the range "1".
    for (auto [text, range] :
         {std::pair{warning, &options.warning}, std::pair{critical, &options.critical},
          std::pair{valueWarning, &options.valueWarning}, std::pair{valueCritical, &options.valueCritical}})
        if (text != nullptr)
            *range = ParseRange(text);
    // Returned by value with every other field left at its default, so the timeout stays 10 and
    // shows as the last perfdata field ";0;10".
    return options;
}

// Sets only the settings path, which Judge quotes in the code 97 summary and hands to
// Surroundings.access.
Options WithSettings(const std::string& path) {
    Options options;
    options.settings = path;
    return options;
}

// Maps each way a run can end to its state and summary, with no thresholds set.
TEST(Judge, EachEndHasItsStateAndReason) {
    ToolRun signaled;
    signaled.end = ToolRun::End::kSignaled;
    signaled.signal = "SIGSEGV";
    ToolRun timedOut;
    timedOut.end = ToolRun::End::kTimedOut;
    // The summary prints these seconds in full while it names the deadline as 10 s, the default
    // timeout.
    timedOut.seconds = 10.0042;
    timedOut.text = kValues;
    ToolRun interrupted;
    interrupted.end = ToolRun::End::kInterrupted;
    interrupted.signal = "SIGTERM";
    interrupted.seconds = 1.5;
    ToolRun notStarted;
    // With end left at its default and error set, the run is judged as never started, and the
    // error follows the summary's colon.
    notStarted.error = "/usr/bin/norvalix: No such file or directory";
    // On a failure the summary takes the first bracketed line after the exception line and the
    // statement, and later records are dropped. A '|' becomes '/', keeping one perfdata bar. A
    // byte 0xE9 becomes the UTF-8 pair C3 A9. Exit codes 0, 1 and the large one are "never given",
    // and the large one prints in hex.
    struct Case {
        const char* name;
        ToolRun run;
        State state;
        std::string summary;
    } cases[] = {
        {"success", Exited(100, kValues + "Check DB-Connect OK (Value: 3)\n"), kOk, "Check DB-Connect OK (Value: 3)"},
        {"connect failed", Exited(99, kValues + "Exception bei DB QUARVELLO Open\n[08001] could not connect\n"
                                                "[HY000] second record\n\n"),
         kCritical, "connection not opened (99): [08001] could not connect"},
        {"statement failed",
         Exited(23, kValues + "Exception bei Datenbank Open\n" + kStatement + "[42P01] relation does not exist\n\n"),
         kCritical, "probe statement failed (23): [42P01] relation does not exist"},
        {"first row failed",
         Exited(23, kValues + "Exception bei Datenbank FindFirst\n" + kStatement + "[HY000] fetch failed\n\n"),
         kCritical, "probe statement failed (23): [HY000] fetch failed"},
        {"no row", Exited(23, kValues), kCritical, "probe statement failed (23): it gave no row or an empty value"},
        {"trace lines before the failure",
         Exited(23, "  Datenbank Open\nException bei Datenbank Open\n" + kStatement + "[42P01] gone\n\n"
                    "  Exception bei Datenbank Open\n"),
         kCritical, "probe statement failed (23): [42P01] gone"},
        {"a bar and Latin-1 in the message",
         Exited(99, "Exception bei DB QUARVELLO Open\n[IM002] Data source name not found: 'a|caf\xE9'\n\n"), kCritical,
         "connection not opened (99): [IM002] Data source name not found: 'a/caf\xC3\xA9'"},
        {"no path", Exited(98, "\nFalsche anzahl Parameter\n"), kUnknown, "the tool got no settings path (98)"},
        {"no file", Exited(97, "QUARVELLO Ini-Datei nicht gefunden\n"), kUnknown,
         "settings file not found (97): /etc/qv.ini"},
        {"setting empty", Exited(5, kValues), kUnknown,
         "user, password, data source or database system missing or empty in the settings file (5)"},
        {"unexpected", Exited(90, kValues + "Unbehandelte Exception EDBEngineError: [HY000] getdata failed\n"),
         kUnknown, "unexpected error in the tool (90): Unbehandelte Exception EDBEngineError: [HY000] getdata failed"},
        {"code 0", Exited(0, ""), kUnknown,
         "the tool ended with exit code 0, which it never gives; what it printed is not shown"},
        {"code 1", Exited(1, ""), kUnknown,
         "the tool ended with exit code 1, which it never gives; what it printed is not shown"},
        {"a Windows exception", Exited(static_cast<int>(0xC0000005u), ""), kUnknown,
         "the tool ended with exit code 0xC0000005, which it never gives; what it printed is not shown"},
        {"signal", signaled, kUnknown, "the tool was killed by SIGSEGV; what it printed is not shown"},
        {"deadline", timedOut, kCritical, "no result within the deadline of 10 s; the tool was stopped after 10.0042 s"},
        {"interrupted", interrupted, kUnknown, "interrupted by SIGTERM after 1.5 s; the tool was stopped"},
        {"not started", notStarted, kUnknown, "the tool could not be started: /usr/bin/norvalix: No such file or directory"},
    };
    // Every case gets the same settings path, and only the code 97 summary quotes it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verdict verdict = Judge(c.run, WithSettings("/etc/qv.ini"));
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.summary, c.summary);
    }
}

// A program that is not the tool, or not as the tool ends, may print
// anything: the settings file, say. Only what ends as the tool ends is
// shown, and nothing that holds the password.
TEST(Judge, OnlyWhatSpeaksTheToolsContractIsShownAndNeverThePassword) {
    // The second line carries the password. Each line that contains it must be replaced by the
    // withheld marker, while the lines around it are kept.
    const std::string settings = "1;Benutzer;\n1;LOGIN;qvuser\n2;Kennwort;\n2;PASS;Sec-ret-9\n";
    ToolRun stopped;
    stopped.end = ToolRun::End::kSignaled;
    stopped.signal = "SIGTERM";
    stopped.stopSignal = true;
    stopped.text = settings;
    // Copies share the text. The crash differs only in signal and stopSignal, and with stopSignal
    // false its output is withheld entirely.
    ToolRun crashed = stopped;
    crashed.signal = "SIGSEGV";
    crashed.stopSignal = false;
    // A timed-out run keeps the text, like the stop by signal.
    ToolRun timedOut = stopped;
    timedOut.end = ToolRun::End::kTimedOut;
    struct Case {
        const char* name;
        ToolRun run;
        std::string longOutput;
    } cases[] = {
        {"code 0", Exited(0, settings), ""},
        {"code 100", Exited(100, settings + "Check DB-Connect OK (Value: 1)\n"),
         "1;Benutzer;\n1;LOGIN;qvuser\n2;Kennwort;\n******** (withheld: the text contains the password)\n"
         "Check DB-Connect OK (Value: 1)"},
        {"code 99", Exited(99, "Exception bei DB QUARVELLO Open\n[28000] bad: Sec-ret-9\n"),
         "Exception bei DB QUARVELLO Open\n******** (withheld: the text contains the password)"},
        {"a stop", stopped, "1;Benutzer;\n1;LOGIN;qvuser\n2;Kennwort;\n******** (withheld: the text contains the password)"},
        {"a crash", crashed, ""},
        {"the deadline", timedOut,
         "1;Benutzer;\n1;LOGIN;qvuser\n2;Kennwort;\n******** (withheld: the text contains the password)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the password to withhold; {} gives the default Surroundings.
        Verdict verdict = Judge(c.run, WithSettings("/etc/qv.ini"), {}, "Sec-ret-9");
        EXPECT_EQ(verdict.longOutput, c.longOutput);
        // The summary must never carry the password, whatever the long output shows.
        EXPECT_EQ(verdict.summary.find("Sec-ret-9"), std::string::npos) << verdict.summary;
    }
    // The status line too, where the password stands in the driver's first
    // line or in the path of the settings file.
    Verdict summary = Judge(Exited(99, "Exception bei DB QUARVELLO Open\n[28000] pw Sec-ret-9 wrong\n"),
                            WithSettings("/etc/Sec-ret-9.ini"), {}, "Sec-ret-9");
    EXPECT_EQ(summary.summary, "connection not opened (99): ******** (withheld: the text contains the password)");
    Verdict path = Judge(Exited(97, ""), WithSettings("/etc/Sec-ret-9.ini"), {}, "Sec-ret-9");
    // At code 97 the summary quotes the path, which holds the password, so the whole summary,
    // prefix included, is replaced.
    EXPECT_EQ(path.summary, "******** (withheld: the text contains the password)");
}

// Every case judges the same 1.5 s run. "1" warns because 1.5 lies outside 0..1. "@1:2" is
// critical because @ flags values inside 1..2. "1.5" stays OK because ends count as inside. "2:"
// warns because 1.5 < 2. When both ranges fire, only the critical one is named.
TEST(Judge, ThresholdsOnTheTime) {
    const ToolRun run = Exited(100, "Check DB-Connect OK (Value: 3)\n", 1.5);
    struct Case {
        const char* warning;
        const char* critical;
        State state;
        std::string summary;
    } cases[] = {
        {nullptr, nullptr, kOk, "Check DB-Connect OK (Value: 3)"},
        {"2", "3", kOk, "Check DB-Connect OK (Value: 3)"},
        {"1", "3", kWarning, "Check DB-Connect OK (Value: 3) but it took 1.5 s (-w 1)"},
        {"1", "1.4", kCritical, "Check DB-Connect OK (Value: 3) but it took 1.5 s (-c 1.4)"},
        {nullptr, "@1:2", kCritical, "Check DB-Connect OK (Value: 3) but it took 1.5 s (-c @1:2)"},
        {"1.5", "1.5", kOk, "Check DB-Connect OK (Value: 3)"},
        {"2:", nullptr, kWarning, "Check DB-Connect OK (Value: 3) but it took 1.5 s (-w 2:)"},
        {"~:1", "~:2", kWarning, "Check DB-Connect OK (Value: 3) but it took 1.5 s (-w ~:1)"},
    };
    for (const Case& c : cases) {
        // "-" marks an unset range in the trace label.
        SCOPED_TRACE(std::string(c.warning ? c.warning : "-") + " " + (c.critical ? c.critical : "-"));
        Verdict verdict = Judge(run, Thresholds(c.warning, c.critical));
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.summary, c.summary);
    }
}

// The value is checked against -W/-C and copied into the perfdata as printed. For example, "3"
// with -W 2 warns because 3 lies outside 0..2, and its perfdata reads "value=3;2;".
TEST(Judge, ThresholdsOnTheValue) {
    struct Case {
        const char* value;
        const char* warning;   // -W
        const char* critical;  // -C
        State state;
        std::string reason;    // after the success line
        std::string perfdata;  // the value's
    } cases[] = {
        {"3", nullptr, nullptr, kOk, "", "value=3;;"},
        {"0", nullptr, "1:", kCritical, " but the value is 0 (-C 1:)", "value=0;;1:"},
        {"3", nullptr, "1:", kOk, "", "value=3;;1:"},
        {"3", "2", nullptr, kWarning, " but the value is 3 (-W 2)", "value=3;2;"},
        {"3", "2", "2.5", kCritical, " but the value is 3 (-C 2.5)", "value=3;2;2.5"},
        {"3", "@3:3", "~:5", kWarning, " but the value is 3 (-W @3:3)", "value=3;@3:3;~:5"},
        {"-2", nullptr, "0:", kCritical, " but the value is -2 (-C 0:)", "value=-2;;0:"},
        {"2.5", "2:3", nullptr, kOk, "", "value=2.5;2:3;"},
        // Kept as the tool printed it, beyond what a double holds.
        {"123456789012345678901", nullptr, "1:", kOk, "", "value=123456789012345678901;;1:"},
        // What is no plain decimal number stays out of the perfdata, and
        // only a threshold on it makes that a problem.
        {"abc", nullptr, nullptr, kOk, "", ""},
        {"1e3", nullptr, nullptr, kOk, "", ""},
        {"+3", nullptr, nullptr, kOk, "", ""},
        {"abc", "5", nullptr, kUnknown, " but the value cannot be read as a number, so -W/-C cannot judge it", ""},
        {"", nullptr, "1:", kUnknown, " but the value cannot be read as a number, so -W/-C cannot judge it", ""},
    };
    // A value such as "abc", "1e3", "+3" or empty is left out of the perfdata. It only turns
    // UNKNOWN when a -W or -C range has to judge it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + (c.warning ? c.warning : "-") + " " +
                     (c.critical ? c.critical : "-"));
        std::string success = std::string("Check DB-Connect OK (Value: ") + c.value + ")";
        // 0.0125 s is kept so the time perfdata shows it exactly, as "time=0.0125s".
        ToolRun run = Exited(100, kValues + success + "\n", 0.0125);
        Options options = Thresholds(nullptr, nullptr, c.warning, c.critical);
        Verdict verdict = Judge(run, options);
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.summary, success + c.reason);
        // Report is checked only up to its first newline, which is the status line.
        std::string line = Report(run, options, verdict);
        // Expected shape: prefix, state name, " - ", summary, " | ", time with empty warn and crit
        // slots, min 0 and max 10 from the default timeout, then the value's perfdata only when it
        // has one.
        EXPECT_EQ(line.substr(0, line.find('\n')), "NORVALIX " + std::string(StateName(c.state)) + " - " + success +
                                                       c.reason + " | time=0.0125s;;;0;10" +
                                                       (c.perfdata.empty() ? "" : " " + c.perfdata));
    }
}

// The state is the worse of the time and the value. The reason names the time part first, then the
// value part after " and ". With -c 1 and -W 1:, for example, the time decides CRITICAL, yet both
// parts are still named.
TEST(Judge, TheTimeAndTheValueTogetherGiveTheWorseState) {
    const ToolRun run = Exited(100, "Check DB-Connect OK (Value: 0)\n", 1.5);
    struct Case {
        const char* warning;
        const char* critical;
        const char* valueWarning;
        const char* valueCritical;
        State state;
        std::string reason;
    } cases[] = {
        {"1", nullptr, nullptr, "1:", kCritical, " but it took 1.5 s (-w 1) and the value is 0 (-C 1:)"},
        {nullptr, "1", "1:", nullptr, kCritical, " but it took 1.5 s (-c 1) and the value is 0 (-W 1:)"},
        {"1", nullptr, "1:", nullptr, kWarning, " but it took 1.5 s (-w 1) and the value is 0 (-W 1:)"},
        {"2", "3", nullptr, "@0:0", kCritical, " but the value is 0 (-C @0:0)"},
        {"1", "2", "0", "0", kWarning, " but it took 1.5 s (-w 1)"},
    };
    // In the last case the value 0 lies inside 0..0, so only the time's warning is named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Verdict verdict = Judge(run, Thresholds(c.warning, c.critical, c.valueWarning, c.valueCritical));
        EXPECT_EQ(verdict.state, c.state);
        EXPECT_EQ(verdict.summary, "Check DB-Connect OK (Value: 0)" + c.reason);
    }
    // A value that cannot be judged is UNKNOWN, and a CRITICAL or WARNING
    // time still counts for more.
    Options options = Thresholds("1", nullptr, nullptr, "1:");
    ToolRun odd = Exited(100, "Check DB-Connect OK (Value: n/a)\n", 1.5);
    // A WARNING time outranks an UNKNOWN value.
    EXPECT_EQ(Judge(odd, options).state, kWarning);
    options.warning.reset();
    // With the time range gone, the unjudged value alone decides the state.
    EXPECT_EQ(Judge(odd, options).state, kUnknown);
}

// What the plugin finds out itself, as the check's user, where the tool's
// text cannot say it.
TEST(Judge, NamesWhatOnlyThePluginCanSee) {
    // Holds the last path passed to access, so the test can check whether the file was looked at.
    std::string asked;
    Surroundings here;
    here.user = [] { return "nagios"; };
    // The stub returns FileAccess by path. With false first, the summary says the file cannot be
    // read by the user and appends the reason. With true or the default, the plain message stays.
    here.access = [&](const std::string& path) {
        asked = path;
        if (path == "/etc/qv/locked.ini" || path == "/etc/locked/qv.ini")
            return FileAccess{false, "Permission denied"};
        if (path == "/etc/qv/folder")
            return FileAccess{false, "Is a directory"};
        if (path == "/etc/qv/missing.ini")
            return FileAccess{true, "No such file or directory"};
        return FileAccess{};
    };
    // This hint is appended only to the code 99 "Data source name not found" failure, after a
    // semicolon.
    here.dataSources = [](const std::string& user) { return "user " + user + " looks for it in /etc/odbc.ini"; };
    // Empty settings values, on which the tool ends with code 5.
    const std::string empty = "  DbUsr  = ''\n  DbName = ''\n  DbSys  = ''\n";
    const std::string notFound = "Exception bei DB QUARVELLO Open\n[IM002] Data source name not found: 'QV'\n\n";
    struct Case {
        const char* name;
        ToolRun run;
        std::string settings;
        std::string summary;
    } cases[] = {
        {"a file it cannot open reads as empty", Exited(5, empty), "/etc/qv/locked.ini",
         "the settings file cannot be read by user nagios (5): /etc/qv/locked.ini: Permission denied"},
        {"a readable file that lacks a setting", Exited(5, empty), "/etc/qv/qv.ini",
         "user, password, data source or database system missing or empty in the settings file (5)"},
        {"a folder on the way it may not enter", Exited(97, "QUARVELLO Ini-Datei nicht gefunden\n"),
         "/etc/locked/qv.ini",
         "the settings file cannot be read by user nagios (97): /etc/locked/qv.ini: Permission denied"},
        {"a folder", Exited(97, ""), "/etc/qv/folder",
         "the settings file cannot be read by user nagios (97): /etc/qv/folder: Is a directory"},
        {"no such file", Exited(97, ""), "/etc/qv/missing.ini", "settings file not found (97): /etc/qv/missing.ini"},
        {"one that is there by now", Exited(97, ""), "/etc/qv/qv.ini", "settings file not found (97): /etc/qv/qv.ini"},
        {"an unknown data source", Exited(99, notFound), "/etc/qv/qv.ini",
         "connection not opened (99): [IM002] Data source name not found: 'QV'; user nagios looks for it in "
         "/etc/odbc.ini"},
        {"another connect failure", Exited(99, "Exception bei DB QUARVELLO Open\n[08001] refused\n\n"),
         "/etc/qv/qv.ini", "connection not opened (99): [08001] refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a case which never calls access leaves it empty.
        asked.clear();
        Verdict verdict = Judge(c.run, WithSettings(c.settings), here);
        EXPECT_EQ(verdict.summary, c.summary);
        // Code 99 is the only one here judged CRITICAL; the settings failures are UNKNOWN.
        EXPECT_EQ(verdict.state, c.run.code == 99 ? kCritical : kUnknown);
        // Only the codes whose text cannot tell look at the file.
        EXPECT_EQ(asked, c.run.code == 99 ? "" : c.settings);
    }
    // The tool's own text stays the long output.
    EXPECT_EQ(Judge(Exited(5, empty), WithSettings("/etc/qv/locked.ini"), here).longOutput,
              empty.substr(0, empty.size() - 1));
    // Nothing known of the user: the cause alone.
    here.user = nullptr;
    EXPECT_EQ(Judge(Exited(5, empty), WithSettings("/etc/qv/locked.ini"), here).summary,
              "the settings file cannot be read (5): /etc/qv/locked.ini: Permission denied");
}

// A timed-out run takes whatever state timeoutState names, including OK.
TEST(Judge, TheDeadlineGivesTheTimeoutState) {
    ToolRun run;
    run.end = ToolRun::End::kTimedOut;
    for (State state : {kOk, kWarning, kCritical, kUnknown}) {
        Options options;
        options.timeoutState = state;
        EXPECT_EQ(Judge(run, options).state, state);
    }
}

// Whose failure it was, the same fact for every output format.
TEST(Judge, TellsTheDatabasesFailureFromTheChecksOwn) {
    // A timeout, exit 99 or exit 23 count as the database's failure. Signals, interruptions,
    // failed starts and the other codes count as the check's own. toolCode is set only for runs
    // that exited.
    ToolRun signaled;
    signaled.end = ToolRun::End::kSignaled;
    signaled.signal = "SIGKILL";
    ToolRun timedOut;
    timedOut.end = ToolRun::End::kTimedOut;
    ToolRun interrupted;
    interrupted.end = ToolRun::End::kInterrupted;
    ToolRun notStarted;
    struct Case {
        const char* name;
        ToolRun run;
        const char* valueCritical;
        Failure failure;
        std::optional<int> code;
    } cases[] = {
        {"100", Exited(100, "Check DB-Connect OK (Value: 3)\n"), nullptr, Failure::kNone, 100},
        {"100 past -C", Exited(100, "Check DB-Connect OK (Value: 0)\n"), "1:", Failure::kNone, 100},
        {"100 that cannot be judged", Exited(100, "Check DB-Connect OK (Value: n/a)\n"), "1:", Failure::kCheck, 100},
        {"99", Exited(99, "Exception bei DB QUARVELLO Open\n[08001] refused\n"), nullptr, Failure::kDatabase, 99},
        {"23", Exited(23, ""), nullptr, Failure::kDatabase, 23},
        {"98", Exited(98, ""), nullptr, Failure::kCheck, 98},
        {"97", Exited(97, ""), nullptr, Failure::kCheck, 97},
        {"5", Exited(5, ""), nullptr, Failure::kCheck, 5},
        {"90", Exited(90, ""), nullptr, Failure::kCheck, 90},
        {"1", Exited(1, ""), nullptr, Failure::kCheck, 1},
        {"deadline", timedOut, nullptr, Failure::kDatabase, std::nullopt},
        {"signal", signaled, nullptr, Failure::kCheck, std::nullopt},
        {"interrupted", interrupted, nullptr, Failure::kCheck, std::nullopt},
        {"not started", notStarted, nullptr, Failure::kCheck, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Verdict verdict = Judge(c.run, Thresholds(nullptr, nullptr, nullptr, c.valueCritical));
        EXPECT_EQ(verdict.failure, c.failure);
        EXPECT_EQ(verdict.toolCode, c.code);
    }
}

// The verdict carries what Report and other outputs need without the Options.
TEST(Judge, TheVerdictKeepsTheRunsTimeAndTheThresholds) {
    ToolRun run = Exited(100, "Check DB-Connect OK (Value: 3)\n", 0.5);
    run.startedAt = 1700000000.5;
    Options options = Thresholds("1", "@2:3", "5", "1:");
    options.timeout = 7;
    // The path is stored with '|' as '/' and the byte 0xE9 as UTF-8, as in the summary.
    options.settings = "/etc/qv|caf\xE9.ini";
    Verdict verdict = Judge(run, options);
    EXPECT_EQ(verdict.seconds, 0.5);
    EXPECT_EQ(verdict.startedAt, 1700000000.5);
    EXPECT_EQ(verdict.settings, "/etc/qv/caf\xC3\xA9.ini");
    // Each range keeps the text it was parsed from, so output shows it as given.
    EXPECT_EQ(verdict.thresholds.warning->text, "1");
    EXPECT_EQ(verdict.thresholds.critical->text, "@2:3");
    EXPECT_EQ(verdict.thresholds.valueWarning->text, "5");
    EXPECT_EQ(verdict.thresholds.valueCritical->text, "1:");
    EXPECT_EQ(verdict.thresholds.timeout, 7);
}

// Report writes the status line, then each long output line ending in \n.
TEST(Report, StatusLinePerfdataAndLongOutput) {
    Options options;
    options.warning = ParseRange("~:0.5");
    options.critical = ParseRange("@2:3");
    options.timeout = 2.5;
    // \r\n is written as \n, trailing empty lines are dropped, and the '|' in the record becomes
    // '/'.
    ToolRun run = Exited(23, "Exception bei Datenbank Open\r\n" + kStatement + "[42P01] a|b\r\n\r\n", 0.0123456);
    // 0.0123456 s is rounded to six decimals, giving 0.012346. The warn and crit slots hold the
    // ranges' text, and the timeout 2.5 becomes the maximum.
    EXPECT_EQ(Report(run, options, Judge(run, options)),
              "NORVALIX CRITICAL - probe statement failed (23): [42P01] a/b | time=0.012346s;~:0.5;@2:3;0;2.5\n"
              "Exception bei Datenbank Open\n"
              "select count(*) from qvsystem.qvs112mnd\n"
              "[42P01] a/b\n");
    // A run with only an error and no text has no long output, so Report gives just the status
    // line with time=0s.
    ToolRun silent;
    silent.error = "x: denied";
    EXPECT_EQ(Report(silent, Options{}, Judge(silent, Options{})),
              "NORVALIX UNKNOWN - the tool could not be started: x: denied | time=0s;;;0;10\n");
}

}  // namespace
}  // namespace plugin
