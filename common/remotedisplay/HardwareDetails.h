#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "remotedisplay/MonitorDetails.h"

namespace RemoteDisplay {

// The captured PC's display adapters and monitors, in enumeration order, filled by
// the capture side. Only ever written.
class CHardwareDetails : public virtual Base::Object {
public:
    CHardwareDetails();

    Base::SmartPtr<Base::List<Base::SmartPtr<CMonitorDetails>>> get_Monitors() const { return monitors_; }

    // The monitor count, then every entry; returns 1.
    virtual int Serialize(Base::Stream* s);

private:
    Base::SmartPtr<Base::List<Base::SmartPtr<CMonitorDetails>>> monitors_;
};

} // namespace RemoteDisplay
