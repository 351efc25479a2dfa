#pragma once
#include <cstddef>

// Watches the heap requests made through operator new on this thread while it is
// alive: any request above the limit fails with std::bad_alloc instead of being made,
// and the largest request is remembered. Shows that a hostile count is refused
// before memory is asked for it.
class AllocationProbe {
public:
    explicit AllocationProbe(std::size_t limit);
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    std::size_t Largest() const;
};
