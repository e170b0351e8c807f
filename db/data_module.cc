#include "db/data_module.h"

Tdm1* dm1 = nullptr;

Tdm1::Tdm1() {
    QUARVELLO.SetDatabaseName("QVDB");
    QUARVELLO.LoginPrompt = false;
    QUARVELLO.SessionName = "Default";
    // Only the user, data source and password lines mean something to the
    // connection; the others are carried along as they stand.
    for (const char* line : {"DATABASE NAME=", "USER NAME=", "ODBC DSN=QUARVELLO", "OPEN MODE=READ/WRITE",
                             "SCHEMA CACHE SIZE=8", "SQLQRYMODE=", "LANGDRIVER=", "SQLPASSTHRU MODE=SHARED AUTOCOMMIT",
                             "SCHEMA CACHE TIME=-1", "MAX ROWS=-1", "BATCH COUNT=200", "ENABLE SCHEMA CACHE=FALSE",
                             "SCHEMA CACHE DIR=", "ENABLE BCD=FALSE", "ROWSET SIZE=20", "BLOBS TO CACHE=64", "PASSWORD="})
        QUARVELLO.Params().Add(line);
    Qry1.SetDatabaseName("QVDB");
}
