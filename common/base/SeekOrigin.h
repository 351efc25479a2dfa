#pragma once
#include <cstdint>

namespace Base {

// Where Stream::Seek counts its offset from.
enum class SeekOrigin : std::int32_t {
    Begin = 0,
    Current = 1,
    End = 2,
};

} // namespace Base
