// Every ODBC call of a run fails once. A first run through the fault driver
// records the calls the driver receives; then one run per call makes exactly
// that call fail, with a diagnostic record and without one, and the tool must
// end in the code of the stage the call belongs to, with that stage's whole
// text. A call the layer adds later is covered by the same table.
#include <algorithm>
#include <regex>

#include "tests/support/odbc_config.h"
#include "tests/support/tool_run.h"

namespace {

using namespace tool;

struct Call {
    std::string name;    // the driver's entry point
    std::string detail;  // handle type, attribute, option or column, if any
    std::string Text() const { return detail.empty() ? name : name + " " + detail; }
};

// The lines "N name [detail]" that the driver appends, up to its unload line.
std::vector<Call> ReadCalls(const std::string& path, std::string* unload) {
    std::ifstream in(path);
    std::vector<Call> calls;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("unload ", 0) == 0) {
            *unload = line;
            break;
        }
        std::istringstream words(line);
        size_t n = 0;
        Call call;
        words >> n >> call.name >> call.detail;
        EXPECT_EQ(n, calls.size() + 1) << line;
        calls.push_back(call);
    }
    return calls;
}

constexpr char kStatement[] = "select count(*) from qvsystem.qvs112mnd";

// What a failure of a call does, by the stage of the run it falls in.
struct Stage {
    const char* name;
    int exitCode;
    std::string head;  // printed before the driver's message
    std::string tail;  // printed after it
};

const Stage kConnect = {"connect", 99, "Exception bei DB QUARVELLO Open\n", "\n\n"};
// The layer allocates the statement in Prepare, which the tool calls before
// its guarded Open: a refused handle is no stage's.
const Stage kStatementHandle = {"statement handle", 90, "Unbehandelte Exception EDBEngineError: ", "\n"};
const Stage kOpen = {"open", 23, "Exception bei Datenbank Open\n" + std::string(kStatement) + "\r\n", "\n\n"};
const Stage kFindFirst = {"fetch", 23, "Exception bei Datenbank FindFirst\n" + std::string(kStatement) + "\r\n",
                          "\n\n"};
const Stage kUnhandled = {"read or close", 90, "Unbehandelte Exception EDBEngineError: ", "\n"};
const Stage kSuccess = {"success", 100, "Check DB-Connect OK (Value: 7)\n", ""};

// Failures that never reach the tool, so the run is a true success: the
// driver manager carries on when the driver refuses the ODBC version
// attribute or the queries for the statement's descriptors (it keeps its own),
// and a handle the driver will not free no longer matters to the run. The
// tool asks the connected driver its library's name (SQL_DRIVER_NAME, 6) to
// confirm it is the one configured; a driver that does not say cannot be
// told apart, and the run goes on.
bool Absorbed(const Call& call) {
    return call.name == "SQLSetEnvAttr" || call.name == "SQLGetEnvAttr" || call.name == "SQLGetStmtAttr" ||
           call.name == "SQLFreeHandle" || (call.name == "SQLGetInfo" && call.detail == "6");
}

// The stage of call i, from where it falls in the recorded sequence.
const Stage& StageOf(const std::vector<Call>& calls, size_t i) {
    auto first = [&](const std::string& text) {
        for (size_t k = 0; k < calls.size(); ++k)
            if (calls[k].Text() == text || calls[k].name == text)
                return k;
        ADD_FAILURE() << "the run made no call " << text;
        return calls.size();
    };
    auto last = [&](const std::string& name) {
        size_t found = 0;
        for (size_t k = 0; k < calls.size(); ++k)
            if (calls[k].name == name)
                found = k;
        return found;
    };
    if (Absorbed(calls[i]))
        return kSuccess;
    if (i < first("SQLAllocHandle 3"))
        return kConnect;
    if (i < first("SQLExecDirect"))
        return kStatementHandle;
    if (i < first("SQLFetch"))
        return kOpen;
    if (i == first("SQLFetch"))
        return kFindFirst;
    if (i <= last("SQLDisconnect"))
        return kUnhandled;
    ADD_FAILURE() << "no stage for call " << i + 1 << " (" << calls[i].Text() << ") after the disconnect";
    return kUnhandled;
}

class EveryCall : public Blackbox {
protected:
    void SetUp() override {
        Blackbox::SetUp();
        // The driver's unload line comes last, since it stays loaded.
        UseFaultDriver({"OK"});
    }

    RunResult RunRecorded(const std::string& settings, const std::string& record,
                          std::map<std::string, std::string> extra = {}) {
        std::map<std::string, std::string> env = env_;
        env["NVFAULT_RECORD"] = record;
        for (const auto& [name, value] : extra)
            env[name] = value;
        return RunWith({settings}, env, 60);
    }

    std::map<std::string, std::string> env_;
};

TEST_F(EveryCall, FailsInTheCodeOfItsStage) {
    if (Launched())
        GTEST_SKIP() << "the fault driver is a Linux library";
    const Settings s{"qvuser", "Never-Shown-Pw-3", "FAULT_OK", "POSTGRES"};
    const std::string settings = WriteSettings(s);
    const std::string values = Lines(ValueLines(s, false));

    std::string unload;
    RunResult clean = RunRecorded(settings, base_ + "/calls");
    ASSERT_EQ(clean.exitCode, 100) << clean.out;
    ASSERT_EQ(clean.out, values + kSuccess.head);
    const std::vector<Call> calls = ReadCalls(base_ + "/calls", &unload);
    ASSERT_GE(calls.size(), 10u);
    // A run that succeeds gives every handle back.
    EXPECT_EQ(unload, "unload live=0");

    // The statement reaches the driver in one call: a prepare and an execute
    // of their own cost a driver that prepares on the server round trips of
    // their own, for a statement that runs once.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "SQLExecDirect"; }), 1);
    for (const Call& c : calls) {
        EXPECT_NE(c.name, "SQLPrepare");
        EXPECT_NE(c.name, "SQLExecute");
    }

    std::string sequence;
    for (size_t i = 0; i < calls.size(); ++i)
        sequence += (i > 0 ? ", " : "") + calls[i].Text();
    RecordProperty("calls", sequence);

    // A message is the driver's records, each "[SQLSTATE] text", or the
    // layer's own line for a call that left none.
    const std::regex message(
        R"((\[[0-9A-Z]{5}\] [^\n]+)(\n\[[0-9A-Z]{5}\] [^\n]+)*|SQL\w+ failed without a diagnostic record)");
    const std::regex oneLine(R"((\[[0-9A-Z]{5}\] [^\n]+)|SQL\w+ failed without a diagnostic record)");

    for (size_t i = 0; i < calls.size(); ++i) {
        const Stage& stage = StageOf(calls, i);
        for (bool diag : {true, false}) {
            const std::string n = std::to_string(i + 1);
            SCOPED_TRACE("call " + n + " (" + calls[i].Text() + ")" + (diag ? "" : " without a record") + ", " +
                         stage.name);
            const std::string record = base_ + "/calls-" + n + (diag ? "" : "-nodiag");
            std::map<std::string, std::string> fault = {{"NVFAULT_FAIL_AT", n}};
            if (!diag)
                fault["NVFAULT_NODIAG"] = "1";
            RunResult r = RunRecorded(settings, record, fault);

            // The run up to the failing call is the recorded one.
            std::string ignored;
            std::vector<Call> made = ReadCalls(record, &ignored);
            ASSERT_GT(made.size(), i);
            EXPECT_EQ(made[i].Text(), calls[i].Text());

            EXPECT_EQ(r.exitCode, stage.exitCode) << r.out;
            EXPECT_FALSE(r.timedOut);
            ASSERT_EQ(r.out.substr(0, values.size()), values) << r.out;
            std::string rest = r.out.substr(values.size());
            if (&stage == &kSuccess) {
                EXPECT_EQ(rest, Lines(kSuccess.head));
                continue;
            }
            EXPECT_EQ(r.out.find("Check DB-Connect OK"), std::string::npos) << r.out;
            const std::string head = Lines(stage.head);
            const std::string tail = Lines(stage.tail);
            ASSERT_GE(rest.size(), head.size() + tail.size()) << r.out;
            EXPECT_EQ(rest.substr(0, head.size()), head) << r.out;
            EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << r.out;
            std::string text = rest.substr(head.size(), rest.size() - head.size() - tail.size());
            EXPECT_TRUE(std::regex_match(text, stage.tail == "\n" ? oneLine : message)) << "message: " << text;
            // The driver's own record comes through, except where it had no
            // handle to leave it on: the environment it was asked to allocate.
            const std::string driverText = "fault driver: call " + n + " failed (" + calls[i].name + ")";
            if (diag && calls[i].Text() != "SQLAllocHandle 1") {
                EXPECT_NE(text.find(driverText), std::string::npos) << "message: " << text;
            }
            if (!diag) {
                EXPECT_EQ(text.find("fault driver"), std::string::npos) << "message: " << text;
            }
        }
    }
}

}  // namespace
