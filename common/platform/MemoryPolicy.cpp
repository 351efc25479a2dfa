#include "platform/MemoryPolicy.h"

#include <malloc.h>

namespace Platform {

void CMemoryPolicy::KeepCallSizedBlocks() {
    // Setting either value also ends the allocator's moving of both thresholds after
    // each freed mapped block, which is what made a freed 1 MiB block trim the heap.
    ::mallopt(M_MMAP_THRESHOLD, HeapBlockBytes);
    ::mallopt(M_TRIM_THRESHOLD, TrimBytes);
}

void CMemoryPolicy::GiveBackFreeMemory() { ::malloc_trim(0); }

} // namespace Platform
