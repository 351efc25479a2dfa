/*
 * Checks the timer's arithmetic on a staged clock, then once on the real one, where only a lower
 * bound holds.
 */
#include "platform/SimpleTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A timer on a clock the test sets: a millisecond tick count (frequency 0) or a counter.
class ManualTimer : public Platform::CSimpleTimer {
public:
    // The base constructor cannot reach this ReadClock override, so Restart() runs here, once now
    // is set, to take the start from the staged clock.
    ManualTimer(ULONGLONG frequency, ULONGLONG now) : CSimpleTimer(frequency), now(now) { Restart(); }
    ULONGLONG now;

protected:
    ULONGLONG ReadClock() override { return now; }
};

} // namespace

TEST(SimpleTimer, TickCountAndCounter) {
    // Elapsed time drops fractions and keeps 32 bits: 2500999 microseconds give 2500, and
    // 0x100000005 ms give 5.
    const struct {
        const char* what;
        ULONGLONG frequency, start, end;
        DWORD elapsed;
    } cases[] = {
        {"ticks", 0, 1000, 1250, 250},
        {"ticks across the wrap", 0, 0xFFFFFF00ull, 0x100000064ull, 0x164},
        {"counter in microseconds", 1000000, 5000000, 7500999, 2500},
        {"counter, wraps after 2^32 ms", 1000, 0, 0x100000005ull, 5},
    };
    for (const auto& c : cases) {
        ManualTimer t(c.frequency, c.start);
        t.now = c.end;
        EXPECT_EQ(t.GetElapsedMilliseconds(), c.elapsed) << c.what;
        t.Restart();
        EXPECT_EQ(t.GetElapsedMilliseconds(), 0u) << c.what;
    }
}

TEST(SimpleTimer, MeasuresRealTime) {
    Platform::CSimpleTimer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(timer.GetElapsedMilliseconds(), 30u);
}
