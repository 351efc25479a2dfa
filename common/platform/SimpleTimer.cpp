#include "platform/SimpleTimer.h"

#include <ctime>

namespace Platform {
namespace {

constexpr ULONGLONG NanosecondsPerSecond = 1000000000ull;

} // namespace

CSimpleTimer::CSimpleTimer() : frequency(NanosecondsPerSecond) { Restart(); }

CSimpleTimer::CSimpleTimer(ULONGLONG frequency) : frequency(frequency) {}

ULONGLONG CSimpleTimer::ReadClock() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * NanosecondsPerSecond + static_cast<ULONGLONG>(now.tv_nsec);
}

void CSimpleTimer::Restart() {
    const ULONGLONG now = ReadClock();
    start = frequency ? now : static_cast<DWORD>(now);
}

DWORD CSimpleTimer::GetElapsedMilliseconds() {
    const ULONGLONG now = ReadClock();
    if (frequency == 0) // 32-bit arithmetic survives one wrap of the tick count
        return static_cast<DWORD>(now) - static_cast<DWORD>(start);
    const double ms = static_cast<double>(now - start) / static_cast<double>(frequency) * 1000.0;
    // Through 64 bits, so that a very long run wraps round instead of overflowing.
    return static_cast<DWORD>(static_cast<ULONGLONG>(ms));
}

} // namespace Platform
