#pragma once
// The algorithms' size bounds are computed in 64 bits; an input so large that its
// bound does not fit 32 bits gets the largest value, which no buffer can reach.
#include <cstdint>
#include <limits>

namespace Transports {

inline unsigned SaturateBound(std::uint64_t bound) {
    constexpr std::uint64_t max = std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(bound > max ? max : bound);
}

inline int ClampLevel(int level, int low, int high) {
    return level < low ? low : (level > high ? high : level);
}

} // namespace Transports
