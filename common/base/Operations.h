#pragma once
#include <concepts>
#include <cstdint>

namespace Base {

// The three-way order the generic containers use for integers and enumerations: -1, 0
// or 1 by the type's own operators. Types without an order have no Compare.
template <class T>
struct Operations {
    static int Compare(T a, T b)
        requires std::totally_ordered<T>
    {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
};

// Three-way comparison of two signed 64-bit values (-1, 0 or 1), e.g. file sizes.
inline int CompareInt64(std::int64_t a, std::int64_t b) { return Operations<std::int64_t>::Compare(a, b); }

} // namespace Base
