#pragma once
// Numbers and sizes written with the separators of the user's locale (LC_ALL, else
// LC_NUMERIC, else LANG, read at each call; none or "C" is the C locale, which
// writes "." and ",").
#include "base/String.h"

#include <cstdint>

namespace Platform {

class CNumberFormat {
public:
    // The value with its digits in groups of three: 1234567 -> "1,234,567".
    static Base::String FormatNumber(std::int64_t value);
    // A short size: "N bytes" below 1 KiB ("1 byte" for one), else three significant digits (cut, not
    // rounded) and the largest unit in which the figure stays below 1000 (KiB, MiB,
    // GiB, TiB, PiB, EiB; 1 KiB = 1024 bytes): 1536 -> "1.50 KiB", 1048575 -> "0.99 MiB".
    static Base::String FormatByteSize(std::uint64_t bytes);
};

} // namespace Platform
