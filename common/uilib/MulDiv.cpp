/*
 * Divides magnitudes and puts the sign back last, so that both signs round alike.
 */
#include "uilib/MulDiv.h"

#include <climits>
#include <cstdint>

namespace UILib {

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::uint64_t magnitude = product < 0 ? static_cast<std::uint64_t>(-product) : static_cast<std::uint64_t>(product);
    const std::uint64_t divisor = denominator < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(denominator))
                                                  : static_cast<std::uint64_t>(denominator);
    // Adding half the divisor turns truncation into rounding: 5 * 3 / 2 gives (15 + 1) / 2 = 8,
    // and -5 gives -8.
    const std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // INT_MIN also ends here, its magnitude being one above INT_MAX.
    if (quotient > static_cast<std::uint64_t>(INT_MAX))
        return -1;
    return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

} // namespace UILib
