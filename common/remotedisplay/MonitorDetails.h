#pragma once
#include "base/Object.h"
#include "base/Stream.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace RemoteDisplay {

// One monitor of the captured PC: the 1-based number and name of its display adapter
// and its own 1-based number (counted over all adapters) and name. Names are never
// null: a null one becomes empty.
class CMonitorDetails : public virtual Base::Object {
public:
    CMonitorDetails(DWORD adapterNumber, const Base::String& adapterName, DWORD monitorNumber,
                    const Base::String& monitorName);

    DWORD get_AdapterNumber() const { return adapterNumber_; }
    const Base::String& get_AdapterName() const { return adapterName_; }
    DWORD get_MonitorNumber() const { return monitorNumber_; }
    const Base::String& get_MonitorName() const { return monitorName_; }

    // The four fields in order; returns 1.
    virtual int Serialize(Base::Stream* s);

private:
    DWORD adapterNumber_;
    Base::String adapterName_;
    DWORD monitorNumber_;
    Base::String monitorName_;
};

} // namespace RemoteDisplay
