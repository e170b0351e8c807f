#pragma once

#include <string>

// The pause that follows some console texts. The other platform seams have
// headers of their own here (process.h, settings_file.h); the ODBC layer and
// the plugin keep their Windows halves beside the POSIX ones, in the files
// whose calls differ.
namespace sys {

// Suspends the calling thread for the given number of milliseconds.
void Pause(unsigned milliseconds);

}  // namespace sys
