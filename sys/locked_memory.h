#pragma once

#include <cstddef>

// A block of memory for a secret: kept out of swap where the memory-lock
// limit allows, and out of core dumps where the system can say so.
namespace sys {

// size bytes, zeroed, or nullptr when there is no memory.
void* AllocateLocked(size_t size);
// Unlocks and frees a block of AllocateLocked; the caller wipes it first.
void FreeLocked(void* block, size_t size);

}  // namespace sys
