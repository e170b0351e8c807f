#pragma once

#include <string>

#include "odbc/strings.h"

// Reads user, password, database name and database system from the settings
// file and configures the connection: 0, 97 (no file) or 5 (a setting empty).
int SetDbUsr();

// Rewrites the "USER NAME=", "PASSWORD=" and "ODBC DSN=" lines of params in
// place; other lines stay, nothing is added or removed.
void RewriteParams(TStrings& params, const std::string& user, const std::string& password,
                   const std::string& dataSource);
