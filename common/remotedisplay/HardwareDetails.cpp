/*
 * Writes the monitor list as a 32-bit count followed by each entry in list order, so a reader
 * knows how many to take.
 */
#include "remotedisplay/HardwareDetails.h"

#include "base/Primitive.h"

namespace RemoteDisplay {

CHardwareDetails::CHardwareDetails() : monitors_(new Base::List<Base::SmartPtr<CMonitorDetails>>()) {}

int CHardwareDetails::Serialize(Base::Stream* s) {
    Base::WritePrimitive<DWORD>(s, static_cast<DWORD>(monitors_->get_Count()));
    for (const auto& monitor : monitors_)
        monitor->Serialize(s);
    return 1;
}

} // namespace RemoteDisplay
