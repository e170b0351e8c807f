#pragma once

// Every console text of the tool goes through Print: to standard output,
// flushed at once, so that a caller who has to kill a hanging run still has
// everything printed so far. Values are passed as "%s" arguments; the format
// is always a literal of the tool. Once the caller has asked the run to end
// (sys::Stopping), it writes nothing: the run adds no line after what it had
// printed.
void Print(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void PrintHeader();
void PrintUsage();
