/*
 * Pauses the calling thread: Sleep on Windows, nanosleep elsewhere.
 */
#include "sys/platform.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <time.h>

#include <cerrno>
#endif

namespace sys {

#ifdef _WIN32

void Pause(unsigned milliseconds) {
    Sleep(milliseconds);
}

#else

void Pause(unsigned milliseconds) {
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal interrupts nanosleep, which leaves the remaining time in rest; looping resumes it.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

#endif

}  // namespace sys
