#pragma once

#include <string>

#include "odbc/strings.h"

// The state through which the stages of a run hand data on. Every stage is a
// function without arguments (ReadArguments takes main's) that returns its
// result code: 0 goes on, anything else ends the run as the exit code.

extern TStringList ArgList;  // every argument, the program path at 0
extern int DebugMode;        // 1: trace lines on
extern std::string prmIni;   // path of the settings file
extern std::string DbSys;    // database system from the settings file
extern std::string SqlText;  // probe statement chosen by GetSQL
extern std::string TempSql;  // probe statement run by ReadFirst
extern int ReturnCode;       // result of the stage that ran last
