#include "platform/MemoryPolicy.h"

#include <malloc.h>
#include <mutex>

namespace Platform {

void CMemoryPolicy::KeepCallSizedBlocks() {
    // Setting either value also ends the allocator's moving of both thresholds after
    // each freed mapped block, which is what made a freed 1 MiB block trim the heap.
    ::mallopt(M_MMAP_THRESHOLD, HeapBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, TrimBytes);
    ::mallopt(M_ARENA_MAX, ArenaCount);
}

// One trim at a time. The allocator initialises itself on its first call, and where
// another allocator serves malloc (the sanitizers'), that first call is this trim:
// two threads trimming at once then walked a half-made arena list (a null arena).
// Two trims at once would also walk the same arenas twice for nothing.
void CMemoryPolicy::GiveBackFreeMemory() {
    static std::mutex trimming;
    std::lock_guard<std::mutex> hold(trimming);
    ::malloc_trim(0);
}

} // namespace Platform
