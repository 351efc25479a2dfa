/*
 * Replaces the global allocation operators, so plain and aligned requests pass a size check before
 * malloc or aligned_alloc is called. The check reads thread-local state that the probe's
 * constructor arms and its destructor disarms, which keeps other threads unaffected. A thread has
 * one such state, so probes on it must not overlap: a second would overwrite the first's limit.
 */
#include "AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_active = false;
thread_local std::size_t t_limit = 0;
thread_local std::size_t t_largest = 0;

void Check(std::size_t size) {
    if (!t_active) return;
    // Recorded before the limit test, so a refused request still shows in Largest.
    if (size > t_largest) t_largest = size;
    if (size > t_limit) throw std::bad_alloc();
}

void* Allocate(std::size_t size) {
    Check(size);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    Check(size);
    auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment: 20 bytes at alignment 16 become 35 / 16 *
    // 16 = 32.
    std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

AllocationProbe::AllocationProbe(std::size_t limit) {
    t_limit = limit;
    t_largest = 0;
    t_active = true;
}

AllocationProbe::~AllocationProbe() { t_active = false; }

std::size_t AllocationProbe::Largest() const { return t_largest; }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
