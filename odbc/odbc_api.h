#pragma once

// The ODBC C headers, for the layer's own .cc files only.
#ifdef _WIN32
// Keep windows.h from defining min and max as macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
