#pragma once

// The pause that follows some console texts. The other platform seams have
// headers of their own here: process.h, input_file.h, signals.h.
namespace sys {

// Suspends the calling thread for the given number of milliseconds.
void Pause(unsigned milliseconds);

}  // namespace sys
