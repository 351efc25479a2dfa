#pragma once
#include "base/Object.h"
#include "base/WinTypes.h"

namespace Platform {

// Measures elapsed milliseconds from its start, with the monotonic clock.
class CSimpleTimer : public virtual Base::Object {
public:
    CSimpleTimer();

    // Starts measuring again from now.
    virtual void Restart();
    // Whole milliseconds since the start, wrapping round after 2^32 like a tick count.
    virtual DWORD GetElapsedMilliseconds();

protected:
    // For a clock other than the system's: `frequency` counts per second, or 0 when
    // ReadClock answers a 32-bit millisecond tick count. The timer starts at the
    // subclass's first Restart.
    explicit CSimpleTimer(ULONGLONG frequency);
    virtual ULONGLONG ReadClock();

private:
    ULONGLONG start = 0;
    ULONGLONG frequency;
};

} // namespace Platform
