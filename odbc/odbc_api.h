#pragma once

// The ODBC C headers, for the layer's own .cc files only.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
