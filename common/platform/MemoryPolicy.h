#pragma once
// How the C library's allocator hands freed memory back to the system, chosen once
// per process at start-up, and giving back what a finished piece of work left free.

namespace Platform {

class CMemoryPolicy {
public:
    // Blocks the size of a file call's data (up to HeapBlockBytes) come from the heap
    // and stay there when freed, and the heap gives memory back only once more than
    // TrimBytes are free at its top. Without this the allocator's own rule trims the
    // heap after nearly every freed 1 MiB call and maps fresh pages for the next one,
    // a page fault per 4 KiB. Larger blocks are mapped and unmapped as before.
    //
    // What stays after a peak is not bounded by TrimBytes: the heap shrinks only from
    // its top, so freed blocks below one still in use (a small object allocated at the
    // peak is enough) stay with the process, up to the peak of call-sized blocks held
    // at once, in each allocator arena. GiveBackFreeMemory hands those pages back; the
    // channels call it once the calls of a session that ended are all done.
    //
    // Blocks taken from the heap are not cleared: a new block may hold what an earlier
    // one held. Whatever is sent from a block is only the bytes written into it.
    //
    // Threads share at most ArenaCount allocator arenas, as many as a channel has call
    // workers, instead of the allocator's own limit of eight per processor: what a
    // worker freed is reused by the next piece of work on any thread sharing its arena,
    // and GiveBackFreeMemory has few arenas to walk. Fewer arenas than workers make the
    // workers wait for each other's allocations: with one, a sync of a 20,000-file tree
    // that finds nothing to do took half as long again.
    //
    // Call before the process starts threads; later calls change nothing more.
    static void KeepCallSizedBlocks();
    // Returns the free pages of every allocator arena to the system (their addresses
    // stay reserved, and the heap reuses them later). Costs a walk over the free blocks:
    // for the end of a piece of work, not for every call. Any thread.
    static void GiveBackFreeMemory();

    static constexpr int HeapBlockBytes = 4 << 20;
    static constexpr int TrimBytes = 8 << 20;
    static constexpr int ArenaCount = 8;
};

} // namespace Platform
