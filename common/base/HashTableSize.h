#pragma once
#include <cstdint>

namespace Base {

// Bin counts of the dictionary's hash table: the first prime above each 2^(k/3), from
// 17 (just above 2^4) to 3408917819 (just above 2^(95/3)); the list runs 17, 23, 29,
// 37, 41, 53, 67, 83, 103, 131, ... 13316089, 16777259, ...
class HashTableSize {
public:
    static constexpr std::uint32_t kInitialBins = 17;

    // The first bin count not below wanted; beyond the last, wanted itself.
    static std::uint64_t PickBinCount(std::uint64_t wanted);
    // Bins for count entries at the optimal load of 0.75.
    static std::uint64_t ForCount(std::uint64_t count) { return PickBinCount(count * 4 / 3); }
    // Above this count (bins x 2.25) the table grows.
    static std::uint64_t GrowAbove(std::uint64_t bins) { return bins * 9 / 4; }
    // Below this count (bins x 0.25) the table shrinks; 0 (never) while that is under 17.
    static std::uint64_t ShrinkBelow(std::uint64_t bins) { return bins / 4 < 17 ? 0 : bins / 4; }
};

} // namespace Base
