#pragma once

#include <string>

// The few things that differ between Windows and POSIX systems.
namespace sys {

// Suspends the calling thread for the given number of milliseconds.
void Pause(unsigned milliseconds);

}  // namespace sys
