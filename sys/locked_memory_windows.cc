#include "sys/locked_memory.h"

#include <windows.h>

namespace sys {

void* AllocateLocked(size_t size) {
    void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr)
        return nullptr;
    // Best effort: beyond the working set's minimum the pages may still be
    // paged out.
    VirtualLock(block, size);
    return block;
}

void FreeLocked(void* block, size_t size) {
    VirtualUnlock(block, size);
    VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace sys
