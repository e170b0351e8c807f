/*
 * Pauses the calling thread for the given milliseconds with Sleep.
 */
#include "sys/platform.h"

#include <windows.h>

namespace sys {

void Pause(unsigned milliseconds) {
    Sleep(milliseconds);
}

}  // namespace sys
