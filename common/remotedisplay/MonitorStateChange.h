#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "remotedisplay/RemoteDisplayTypes.h"

namespace RemoteDisplay {

class CMonitorState;

// A change of one monitor's pixels. A record applies only when it fits the monitor's
// image: its rectangle (and a move's source) inside the image, and a carried image of
// exactly the rectangle's size and the monitor's depth. A record that does not fit
// changes nothing and reports 0: records come from the peer.
class CMonitorStateChange : public virtual Base::Object {
public:
    virtual int Apply(const Base::SmartPtr<CMonitorState>& monitorState) = 0;
    // The body without its type code; 1, or 0 when it cannot be written.
    virtual int Serialize(Base::Stream* s) = 0;
    virtual MonitorChangeType GetType() = 0;

    // The body of a record of the given type; null for an unknown type or a refused
    // image. Short reads throw IOException "ReadPrimitive failed".
    static Base::SmartPtr<CMonitorStateChange> Deserialize(MonitorChangeType type, Base::Stream* s);
};

} // namespace RemoteDisplay
