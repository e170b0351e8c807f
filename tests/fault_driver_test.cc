// The failures that no real driver shows for the probe's statement (no row,
// a NULL or empty count, a failing fetch, read or disconnect) come from a
// fault-injecting driver, loaded by the real driver manager.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/odbc_config.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tool;

class FaultDriver : public Blackbox {
protected:
    void SetUp() override {
        Blackbox::SetUp();
        UseFaultDriver({"OK", "LONG", "NOROW", "NULL", "EMPTY", "FETCH", "GETDATA", "DISCONNECT", "PREPARE", "EXECUTE",
                        "CONNECT", "ECHO", "MULTI", "HANG_FETCH", "CANCEL_FETCH", "OTHER_NAME"});
    }
};

TEST_F(FaultDriver, EachFailureEndsInItsCode) {
    std::string digits;
    for (int i = 0; i < 100000; ++i)
        digits += static_cast<char>('0' + (i + 1) % 10);
    const std::string statement = "select count(*) from qvsystem.qvs112mnd\r\n";
    struct {
        const char* dsn;
        int exitCode;
        std::string tail;
    } cases[] = {
        {"OK", 100, "Check DB-Connect OK (Value: 7)\n"},
        {"LONG", 100, "Check DB-Connect OK (Value: " + digits + ")\n"},
        {"NOROW", 23, ""},
        {"NULL", 23, ""},
        {"EMPTY", 23, ""},
        {"FETCH", 23, "Exception bei Datenbank FindFirst\n" + statement + "[HY000] fault driver: fetch failed\n\n"},
        {"PREPARE", 23, "Exception bei Datenbank Open\n" + statement + "[42S02] fault driver: prepare failed\n\n"},
        {"EXECUTE", 23, "Exception bei Datenbank Open\n" + statement + "[42000] fault driver: execute failed\n\n"},
        // Reading the value and closing the connection are not guarded: a
        // failure there is no stage's, and never a success.
        {"GETDATA", 90, "Unbehandelte Exception EDBEngineError: [HY000] fault driver: getdata failed\n"},
        {"DISCONNECT", 90, "Unbehandelte Exception EDBEngineError: [HY000] fault driver: disconnect failed\n"},
        {"CONNECT", 99,
         "Exception bei DB QUARVELLO Open\n[28000] [unixODBC]fault driver: login failed for user qvuser\n\n"},
        // The driver's text holds the password: it is withheld whole.
        {"ECHO", 99,
         "Exception bei DB QUARVELLO Open\n[28000] ******** (withheld: the text contains the password)\n\n"},
        // A driver that calls itself by another library's name is still the
        // library the source names: what was loaded counts, not the name.
        // Under wine the driver is the host's, which a Windows build can
        // know only by the name it gives.
        {"OTHER_NAME", Launched() ? 99 : 100,
         Launched()
             ? "Exception bei DB QUARVELLO Open\n[IM003] The driver that answered for data source "
               "'FAULT_OTHER_NAME' is 'psqlodbca.so', not the library its Driver 'NV Fault' names: '" NVFAULT_DRIVER
               "'\n\n"
             : "Check DB-Connect OK (Value: 7)\n"},
        {"MULTI", 99,
         "Exception bei DB QUARVELLO Open\n[HY000] [unixODBC]fault driver: first of three records\n"
         "[28000] [unixODBC]fault driver: second of three records\n[08001] [unixODBC]fault driver: third of three "
         "records\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        Settings s = Fault(c.dsn);
        RunResult r = RunWith({WriteSettings(s)}, env_, 60);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, Lines(ValueLines(s, false) + c.tail));
    }
}

TEST_F(FaultDriver, AFailedFetchInTheTraceStillEndsTheStage) {
    Settings s = Fault("FETCH");
    RunResult r = RunWith({WriteSettings(s), "/D"}, env_, 60);
    EXPECT_EQ(r.exitCode, 23);
    const std::string statement = "select count(*) from qvsystem.qvs112mnd";
    EXPECT_EQ(r.out,
              Lines("  prmIni  = 'qv.ini'\nStr SetDbUsr\n" + ValueLines(s, true) +
                    "End SetDbUsr\nStr GetSQL\nStr ReadFirst\n  >>>>> Temp-SQL-Statemant <<<<<\n  '" + statement +
                    "'\n  Datenbank Close\n  Datenbank SQL-Clear\n  Datenbank AddSql\n  Datenbank Prepare\n"
                    "  Datenbank Open\n  Datenbank FindFirst\nException bei Datenbank FindFirst\n" +
                    statement + "\r\n[HY000] fault driver: fetch failed\n\nEnd ReadFirst\n"));
    EXPECT_GE(r.seconds, 0.9);  // nine traced steps, no pause for the failure
}

// SIGKILL, as a caller's own timeout may send, leaves the tool no moment to
// write anything: what it printed before must already be out.
TEST_F(FaultDriver, AKilledProbeKeepsItsTrace) {
    Settings s = Fault("HANG_FETCH");
    const std::string trace = Lines(DebugHead(s) + "  Datenbank FindFirst\n");
    ChildProcess tool(ToolCommand()[0], Argv({WriteSettings(s), "/D"}), dir_, ToolEnv());
    ASSERT_TRUE(tool.ReadUntil([&](const std::string& out) { return out == trace; }, 60));
    tool.Signal(SIGKILL);
    RunResult r = tool.Wait(10);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, trace);
}

// A caller that ends a run (a monitor's timeout, say) must find it ended by
// its own signal, with what it printed so far and nothing after it, even
// when the driver does not take the cancel.
TEST_F(FaultDriver, ARunEndsByTheSignalItWasSent) {
    Settings s = Fault("HANG_FETCH");
    const std::string path = WriteSettings(s);
    const std::string trace = Lines(DebugHead(s) + "  Datenbank FindFirst\n");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ChildProcess tool(ToolCommand()[0], Argv({path, "/D"}), dir_, ToolEnv());
        ASSERT_TRUE(tool.ReadUntil([&](const std::string& out) { return out == trace; }, 30));
        tool.Signal(sig);
        RunResult r = tool.Wait(5);
        EXPECT_FALSE(r.timedOut);
        // Under wine a Windows program ends by the Ctrl event's exit code
        // instead; that it ends in time, with its trace whole, still holds.
        if (!Launched()) {
            EXPECT_EQ(r.signal, sig);
        }
        EXPECT_EQ(r.out, trace);
        EXPECT_EQ(r.err, "");
        EXPECT_LT(r.seconds, 30);
    }
}

// The cancel that a stop signal sends makes the statement fail at once, as a
// server that cancels a lock wait does. The run must still end by the
// signal: the failed fetch is no reason for the stage's 23. Which of the two
// comes first, the stage's end or the process's, is the scheduler's choice,
// so it is tried with each stop signal in turn, twice.
TEST_F(FaultDriver, AStatementTheCancelEndsGivesNoExitCode) {
    if (Launched())
        GTEST_SKIP() << "POSIX signals of the Linux build";
    Settings s = Fault("CANCEL_FETCH");
    const std::string path = WriteSettings(s);
    // The driver records each call as it begins: the fetch that waits.
    const std::string record = base_ + "/calls";
    const std::map<std::string, std::string> env = ToolEnv({{"NVFAULT_RECORD", record}});
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPWR, SIGRTMIN};
    for (int round = 0; round < 2; ++round) {
        for (int sig : signals) {
            SCOPED_TRACE(sig);
            fs::remove(record);
            ChildProcess tool(ToolCommand()[0], Argv({path}), dir_, env);
            auto fetching = [&] {
                std::ifstream calls(record);
                return std::string(std::istreambuf_iterator<char>(calls), {}).find(" SQLFetch") != std::string::npos;
            };
            for (int i = 0; i < 3000 && !fetching(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(fetching()) << "the probe never fetched";
            tool.Signal(sig);
            RunResult r = tool.Wait(10);
            EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode;
            EXPECT_EQ(r.out, Lines(ValueLines(s, false)));
            EXPECT_EQ(r.err, "");
        }
    }
}

// A core dump would hold the password: the tool allows none, even where its
// caller does, and then dies of a signal whose default is to dump one.
TEST_F(FaultDriver, NoCoreDumpEvenWhereTheCallerAllowsOne) {
    if (Launched())
        GTEST_SKIP() << "the launcher decides about dumps of its own process";
    Settings s = Fault("HANG_FETCH");
    const std::string path = WriteSettings(s);
    const std::map<std::string, std::string> env = ToolEnv();
    // The caller's own limit allows a dump of any size.
    ChildProcess tool("/bin/bash",
                      {"bash", "-c", "ulimit -c unlimited && exec \"$0\" \"$@\"", NORVALIX_BINARY, path, "/D"}, dir_,
                      env);
    ASSERT_TRUE(tool.ReadUntil(
        [](const std::string& out) { return out.find("Datenbank FindFirst") != std::string::npos; }, 30));
    std::ifstream limits("/proc/" + std::to_string(tool.pid()) + "/limits");
    std::string line;
    bool seen = false;
    while (std::getline(limits, line))
        if (line.rfind("Max core file size", 0) == 0) {
            seen = true;
            EXPECT_NE(line.find(" 0 "), std::string::npos) << line;
        }
    EXPECT_TRUE(seen);
    tool.Signal(SIGABRT);
    RunResult r = tool.Wait(10);
    EXPECT_EQ(r.signal, SIGABRT);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
}

}  // namespace
