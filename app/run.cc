#include <exception>
#include <new>
#include <string>

#include "app/arguments.h"
#include "app/console.h"
#include "app/run.h"
#include "app/run_state.h"
#include "app/texts.h"
#include "db/data_module.h"
#include "db/probe.h"
#include "db/set_db_usr.h"
#include "odbc/cancel.h"
#include "sys/platform.h"
#include "sys/process.h"

namespace {

int RunSequence(int argc, char** argv) {
    dm1 = new Tdm1();  // lives until the process ends

    if ((ReturnCode = ReadArguments(argc, argv)) != 0)
        return ReturnCode;
    if ((ReturnCode = CheckParameters()) != 0)
        return ReturnCode;
    if ((ReturnCode = SetDbUsr()) != 0)
        return ReturnCode;
    if ((ReturnCode = GetSQL()) != 0)
        return ReturnCode;
    TempSql = SqlText;

    try {
        dm1->QUARVELLO.Open();
    } catch (const EDatabaseError& e) {
        Print("%s\n%s\n\n", texts::kConnectionOpenFailed, e.Message().c_str());
        sys::Pause(100);
        return 99;
    }

    if ((ReturnCode = ReadFirst()) != 0)
        return ReturnCode;  // the connection stays open until the process ends
    std::string value = dm1->Qry1.Fields()[0].AsString();
    dm1->QUARVELLO.Close();
    Print("%s (Value: %s)\n", texts::kSuccess, value.c_str());
    return 100;
}

// An exception no stage expects ends the run with one line naming it. The
// layer masks the password in every message it builds.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Every way out of the run sequence, an exception no stage expects included.
int RunGuarded(int argc, char** argv) {
    try {
        return RunSequence(argc, argv);
    } catch (const EDBEngineError& e) {
        Print("%s EDBEngineError: %s\n", texts::kUnhandled, OneLine(e.Message()).c_str());
    } catch (const EDatabaseError& e) {
        Print("%s EDatabaseError: %s\n", texts::kUnhandled, OneLine(e.Message()).c_str());
    } catch (const std::bad_alloc&) {
        Print("%s EOutOfMemory: zu wenig Speicher\n", texts::kUnhandled);
    } catch (const std::exception& e) {
        Print("%s: %s\n", texts::kUnhandled, OneLine(e.what()).c_str());
    } catch (...) {
        Print("%s\n", texts::kUnhandled);
    }
    return kUnhandledExceptionExit;
}

}  // namespace

int NorvalixMain(int argc, char** argv) {
    // The settings path is kept open where it names a descriptor of the caller's.
    sys::PrepareProcess(argc > 1 ? argv[1] : nullptr);
    // A caller that ends the run must not leave a server session behind,
    // waiting on a lock for a client that is gone.
    sys::OnTermination(odbc::CancelCalls);
    // A run its caller stopped ends by the signal, whatever the stage made
    // of the cancelled call.
    return sys::FinishRun(RunGuarded(argc, argv));
}
