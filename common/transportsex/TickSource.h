#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

namespace Transports {

// The millisecond tick count that keep-alive and lost-peer decisions are measured in:
// 32 bits that wrap, so elapsed times are differences taken as signed numbers. The
// system source reads the monotonic clock; tests put a hand-driven source in its place
// (CManualTickSource, in the test support library), which tells its listeners whenever
// its time changes.
class CTickSource : public virtual Base::Object {
public:
    // Told about jumps in time, on the thread that made the jump.
    class IListener {
    public:
        virtual void OnTickChanged() = 0;

    protected:
        ~IListener() = default;
    };

    // The process's monotonic clock, shared.
    static Base::SmartPtr<CTickSource> System();

    // Milliseconds of the monotonic clock, modulo 2^32.
    virtual DWORD GetTickCount();
    // The system clock never jumps, so it keeps no listeners. A listener stays
    // registered until it is removed; it must be removed before it goes away.
    virtual void AddListener(IListener* listener);
    virtual void RemoveListener(IListener* listener);

    // |later - earlier| with the difference taken as a signed 32-bit number.
    static DWORD Elapsed(DWORD later, DWORD earlier);
};

} // namespace Transports
