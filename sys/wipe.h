#pragma once

#include <cstddef>
#include <string>

// Overwriting memory that held the settings, so that the plaintext does not
// outlive its use in a freed block that a later allocation, a core dump or a
// debugger could show.
namespace sys {

// Through a volatile pointer, so that the compiler cannot leave the stores
// out as dead.
inline void Wipe(void* data, size_t size) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// The whole of the string's buffer, its capacity, not only its length; then
// it is empty.
inline void Wipe(std::string& text) {
    text.resize(text.capacity());
    Wipe(text.data(), text.size());
    text.clear();
}

}  // namespace sys
