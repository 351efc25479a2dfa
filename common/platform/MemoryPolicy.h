#pragma once
// How the C library's allocator hands freed memory back to the system, chosen once
// per process at start-up.

namespace Platform {

class CMemoryPolicy {
public:
    // Blocks the size of a file call's data (up to HeapBlockBytes) come from the heap
    // and stay there when freed, and the heap gives memory back only once more than
    // TrimBytes are free at its top. Without this the allocator's own rule trims the
    // heap after nearly every freed 1 MiB call and maps fresh pages for the next one,
    // a page fault per 4 KiB. Larger blocks are mapped and unmapped as before, so what
    // a process may keep after a peak stays bounded (TrimBytes per allocator arena).
    // Call before the process starts threads; later calls change nothing more.
    static void KeepCallSizedBlocks();

    static constexpr int HeapBlockBytes = 4 << 20;
    static constexpr int TrimBytes = 8 << 20;
};

} // namespace Platform
