#pragma once

// Every console text of the tool goes through Print: to standard output,
// flushed at once, so that a caller who has to kill a hanging run still has
// everything printed so far. Values are passed as "%s" arguments; the format
// is always a literal of the tool.
void Print(const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// From now on Print writes nothing: a run that its caller ends adds no line
// after what it had printed. Safe from another thread.
void SilenceConsole();

void PrintHeader();
void PrintUsage();
