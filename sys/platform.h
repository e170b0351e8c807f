#pragma once

#include <string>

// The few things that differ between Windows and POSIX systems.
namespace sys {

// True only for an existing regular file, following symbolic links. A
// directory, a FIFO or a device is no settings file: reading one could block
// or never end.
bool FileExists(const std::string& path);

// Suspends the calling thread for the given number of milliseconds.
void Pause(unsigned milliseconds);

}  // namespace sys
