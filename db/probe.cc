/*
 * GetSQL picks a count over qvs112mnd, schema-qualified unless DbSys is "ACCESS", and the run
 * copies it into TempSql before ReadFirst runs it on dm1's Qry1. ReadFirst needs dm1 built and
 * QUARVELLO open; with the trace on, each step prints a line and pauses.
 */
#include "db/probe.h"

#include "app/console.h"
#include "app/run_state.h"
#include "app/texts.h"
#include "db/data_module.h"
#include "sys/platform.h"

namespace {

// A step of the trace: its line, then the pause that follows it.
void Trace(const char* line) {
    if (DebugMode == 1) {
        Print("%s\n", line);
        sys::Pause(texts::kTracePauseMs);
    }
}

}  // namespace

int GetSQL() {
    SqlText.clear();
    if (DebugMode == 1)
        Print("%s\n", texts::kTraceGetSql);
    // The comparison is exact: "access" or "ACCESS " still gets the qualified name.
    if (DbSys != "ACCESS")
        SqlText = "select count(*) from qvsystem.qvs112mnd";
    else
        SqlText = "select count(*) from qvs112mnd";
    return 0;
}

int ReadFirst() {
    TQuery& query = dm1->Qry1;
    Trace(texts::kTraceReadFirst);
    const std::string statement = TempSql;
    if (DebugMode == 1) {
        Print("%s\n", texts::kTraceStatement);
        Print("  '%s'\n", statement.c_str());
        sys::Pause(texts::kTracePauseMs);
    }
    Trace(texts::kTraceClose);
    query.Close();
    Trace(texts::kTraceClear);
    query.SQL().Clear();
    Trace(texts::kTraceAdd);
    query.SQL().Add(statement);
    Trace(texts::kTracePrepare);
    if (!query.Prepared())
        query.Prepare();

    Trace(texts::kTraceOpen);
    try {
        query.Open();
    } catch (const EDatabaseError& e) {
        // SQL().Text() ends in a line break, so the driver's message starts on the line after the
        // statement.
        Print("%s\n%s%s\n\n", texts::kQueryOpenFailed, query.SQL().Text().c_str(), e.Message().c_str());
        if (DebugMode == 1)
            Print("%s\n", texts::kTraceOpenFailed);
        sys::Pause(texts::kTracePauseMs);
        return 23;
    }

    Trace(texts::kTraceFindFirst);
    bool found = false;
    try {
        found = query.FindFirst();
    } catch (const EDatabaseError& e) {
        Print("%s\n%s%s\n\n", texts::kFindFirstFailed, query.SQL().Text().c_str(), e.Message().c_str());
        found = false;
    }
    // A row whose first value reads as empty, a NULL included, counts as not found.
    if (found && query.Fields()[0].AsString().empty())
        found = false;
    Trace(texts::kTraceReadFirstEnd);
    return found ? 0 : 23;
}
