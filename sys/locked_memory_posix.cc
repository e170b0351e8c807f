#include "sys/locked_memory.h"

#include <sys/mman.h>

namespace sys {

void* AllocateLocked(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Best effort: beyond RLIMIT_MEMLOCK the pages may still be swapped.
    mlock(block, size);
#ifdef MADV_DONTDUMP
    madvise(block, size, MADV_DONTDUMP);
#endif
    return block;
}

void FreeLocked(void* block, size_t size) {
    munlock(block, size);
    munmap(block, size);
}

}  // namespace sys
