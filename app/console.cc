/*
 * PrintHeader and PrintUsage send each fixed text line through Print with a line feed added, so
 * they too fall silent once the run is stopping.
 */
#include "app/console.h"

#include <cstdarg>
#include <cstdio>

#include "app/texts.h"
#include "sys/process.h"

void Print(const char* format, ...) {
    if (sys::Stopping())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void PrintHeader() {
    for (const char* line : texts::kHeaderBox)
        Print("%s\n", line);
}

void PrintUsage() {
    for (const char* line : texts::kUsage)
        Print("%s\n", line);
}
