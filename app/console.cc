#include "app/console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "app/texts.h"

namespace {

std::atomic<bool> silenced{false};

}  // namespace

void SilenceConsole() {
    silenced = true;
}

void Print(const char* format, ...) {
    if (silenced)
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
