/*
 * Defines the shared run state with its starting values: trace off, result code 0.
 */
#include "app/run_state.h"

TStringList ArgList;
int DebugMode = 0;
std::string prmIni;
std::string DbSys;
std::string SqlText;
std::string TempSql;
int ReturnCode = 0;
