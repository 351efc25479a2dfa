/*
 * Builds at compile time the table of prime bin counts that PickBinCount searches. For each
 * exponent k, an integer cube root gives the start and a Miller-Rabin test walks up to the next
 * prime. The static_asserts then check sample entries and the 32-bit bound, so a wrong table stops
 * the build.
 */
#include "base/HashTableSize.h"

#include <algorithm>
#include <array>

namespace Base {

namespace {

// Square-and-multiply; mod must stay within 32 bits, or the products of two residues could
// overflow 64 bits.
constexpr std::uint64_t PowMod(std::uint64_t base, std::uint64_t exponent, std::uint64_t mod) {
    std::uint64_t result = 1;
    base %= mod;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) result = result * base % mod;
        base = base * base % mod;
    }
    return result;
}

// Miller-Rabin with the bases 2, 7 and 61, exact below 4759123141.
constexpr bool IsPrime(std::uint64_t n) {
    if (n < 2) return false;
    // Also settles n equal to 2, 7 or 61, where that base would reduce to 0 and the test below
    // would reject a prime.
    for (std::uint64_t p : {2u, 3u, 5u, 7u, 61u})
        if (n % p == 0) return n == p;
    std::uint64_t d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2) ++s;
    for (std::uint64_t a : {2u, 7u, 61u}) {
        std::uint64_t x = PowMod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int r = 1; r < s && composite; ++r) {
            x = x * x % n;
            composite = x != n - 1;
        }
        if (composite) return false;
    }
    return true;
}

// floor(2^(k/3)): the largest t with t^3 <= 2^k.
constexpr std::uint64_t CubeRootOfPowerOfTwo(int k) {
    using Wide = unsigned __int128;
    const Wide target = Wide{1} << k;
    std::uint64_t lo = 0, hi = std::uint64_t{1} << 33;
    while (lo < hi) {
        // Rounds up so that lo = mid always advances; with hi = lo + 1, rounding down would loop
        // forever.
        std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (Wide{mid} * mid * mid <= target)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

constexpr int kFirstExponent = 12; // 2^4 = 16, so the table starts at 17
constexpr int kLastExponent = 95;  // the last whose prime still fits in 32 bits

constexpr auto kBinCounts = [] {
    std::array<std::uint64_t, kLastExponent - kFirstExponent + 1> table{};
    for (int k = kFirstExponent; k <= kLastExponent; ++k) {
        // For k = 13 the root is 20, so the search tries 21 and 22 and stores 23.
        std::uint64_t p = CubeRootOfPowerOfTwo(k) + 1;
        while (!IsPrime(p)) ++p;
        table[k - kFirstExponent] = p;
    }
    return table;
}();

static_assert(kBinCounts.front() == 17 && kBinCounts[12] == 257);
static_assert(std::find(kBinCounts.begin(), kBinCounts.end(), 13316089u) != kBinCounts.end());
static_assert(kBinCounts.back() <= UINT32_MAX);

} // namespace

std::uint64_t HashTableSize::PickBinCount(std::uint64_t wanted) {
    // Needs the table ascending; 18 gives 23, and 0 gives 17.
    auto it = std::lower_bound(kBinCounts.begin(), kBinCounts.end(), wanted);
    return it != kBinCounts.end() ? *it : wanted;
}

} // namespace Base
