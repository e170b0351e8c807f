#pragma once

#include "odbc/database.h"

// The tool's database objects with their built-in settings: the connection
// QUARVELLO and the probe query Qry1 on it, both under the name "QVDB".
class Tdm1 {
public:
    Tdm1();
    TDatabase QUARVELLO;
    TQuery Qry1;
};

// The one data module of a run. Created first thing and never destroyed.
extern Tdm1* dm1;
