#include "db/probe.h"

#include "app/console.h"
#include "app/run_state.h"
#include "db/data_module.h"
#include "sys/platform.h"

namespace {

constexpr unsigned kPauseMs = 100;

void Trace(const char* line) {
    if (DebugMode == 1) {
        Print("%s", line);
        sys::Pause(kPauseMs);
    }
}

}  // namespace

int GetSQL() {
    SqlText.clear();
    if (DebugMode == 1)
        Print("Str GetSQL\n");
    if (DbSys != "ACCESS")
        SqlText = "select count(*) from qvsystem.qvs112mnd";
    else
        SqlText = "select count(*) from qvs112mnd";
    return 0;
}

int ReadFirst() {
    TQuery& query = dm1->Qry1;
    Trace("Str ReadFirst\n");
    const std::string statement = TempSql;
    if (DebugMode == 1) {
        Print("  >>>>> Temp-SQL-Statemant <<<<<\n");
        Print("  '%s'\n", statement.c_str());
        sys::Pause(kPauseMs);
    }
    Trace("  Datenbank Close\n");
    query.Close();
    Trace("  Datenbank SQL-Clear\n");
    query.SQL().Clear();
    Trace("  Datenbank AddSql\n");
    query.SQL().Add(statement);
    Trace("  Datenbank Prepare\n");
    if (!query.Prepared())
        query.Prepare();

    Trace("  Datenbank Open\n");
    try {
        query.Open();
    } catch (const EDatabaseError& e) {
        Print("Exception bei Datenbank Open\n%s%s\n\n", query.SQL().Text().c_str(), e.Message().c_str());
        if (DebugMode == 1)
            Print("  Exception bei Datenbank Open\n");
        sys::Pause(kPauseMs);
        return 23;
    }

    Trace("  Datenbank FindFirst\n");
    bool found = false;
    try {
        found = query.FindFirst();
    } catch (const EDatabaseError& e) {
        Print("Exception bei Datenbank FindFirst\n%s%s\n\n", query.SQL().Text().c_str(), e.Message().c_str());
        found = false;
    }
    if (found && query.Fields()[0].AsString().empty())
        found = false;
    Trace("End ReadFirst\n");
    return found ? 0 : 23;
}
