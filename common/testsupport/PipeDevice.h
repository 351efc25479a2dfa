#pragma once
#include "base/SmartPtr.h"
#include "transportsex/BaseDevice.h"
#include "testsupport/PipeLink.h"
#include "transportsex/TickSource.h"

#include <cstddef>
#include <utility>

namespace Transports {

// One end of an in-memory pipe: what one end writes, the other reads, with the device
// contract of CBaseDevice. Two channels over a pair of ends talk inside one process, and
// a test can drive either end by hand. The knobs act on what this end writes; delays are
// measured on the pair's clock, and delayed bytes are handed over when that clock reports
// a change (a hand-driven clock does on every step) or when either end is used.
//
// Opening joins the end to the link; the link carries data while both ends are open.
// Closing either end, a failed write or Break drops the link for both ends, which must
// then be opened again, as after a lost connection.
class CPipeDevice : public CBaseDevice {
public:
    using Pair = std::pair<Base::SmartPtr<CPipeDevice>, Base::SmartPtr<CPipeDevice>>;
    // Two joined ends, both closed. A null clock means the system clock.
    static Pair CreatePair(Base::SmartPtr<CTickSource> clock = nullptr);

    int Open() override;
    int IsReady() override;
    int Close() override;
    int WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    int ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) override;
    std::uint64_t GetBytesWritten() override;

    // What this end writes reaches the other end `milliseconds` later.
    void SetDelay(DWORD milliseconds);
    // While paused, what this end writes stays in the pipe (and fills it).
    void SetPaused(bool paused);
    // At most `bytes` written and not yet read (0: no limit); a write waits for room.
    void SetCapacity(std::size_t bytes);
    // The next `count` writes fail at once and drop the link, as a failing socket does.
    void FailWrites(int count);
    // While refused, Open does nothing and answers 0.
    void SetOpenRefused(bool refused);
    // Drops the link now.
    void Break();

    // Times this end went from closed to open.
    int GetOpenCount();
    bool IsOpen();
    // Bytes this end wrote that the other end has not read.
    std::size_t GetBytesInFlight();

private:
    CPipeDevice(Base::SmartPtr<CPipeLink> link, int end);

    Base::SmartPtr<CPipeLink> link_;
    const int end_;
};

} // namespace Transports
