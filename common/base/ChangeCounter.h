#pragma once
#include <cstdint>

namespace Base {

// The change count of a container: every change adds 1 (wrapping after 2^32), and an
// enumerator that saw another count knows the container moved under it.
class ChangeCounter {
public:
    void Bump() noexcept { value_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(value_) + 1u); }
    std::int32_t get() const noexcept { return value_; }

private:
    std::int32_t value_ = 0;
};

} // namespace Base
