/*
 * Holds one monitor's numbers and names and writes them in constructor order, adapter before
 * monitor.
 */
#include "remotedisplay/MonitorDetails.h"

#include "base/Primitive.h"

namespace RemoteDisplay {

namespace {

Base::String NeverNull(const Base::String& text) { return text.IsNull() ? Base::String(u"") : text; }

} // namespace

// Null names are replaced here because the fields have no setters: after construction the getters
// and Serialize can rely on real strings without testing them.
CMonitorDetails::CMonitorDetails(DWORD adapterNumber, const Base::String& adapterName, DWORD monitorNumber,
                                 const Base::String& monitorName)
    : adapterNumber_(adapterNumber), adapterName_(NeverNull(adapterName)), monitorNumber_(monitorNumber),
      monitorName_(NeverNull(monitorName)) {}

int CMonitorDetails::Serialize(Base::Stream* s) {
    Base::WritePrimitive(s, adapterNumber_);
    Base::WritePrimitive(s, adapterName_);
    Base::WritePrimitive(s, monitorNumber_);
    Base::WritePrimitive(s, monitorName_);
    return 1;
}

} // namespace RemoteDisplay
