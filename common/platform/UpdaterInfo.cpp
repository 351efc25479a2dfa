/*
 * Reads the configured update address from the machine hive, trimmed, turning a missing value into
 * empty text.
 */
#include "platform/UpdaterInfo.h"

#include "platform/Registry.h"

namespace Platform {

Base::String CUpdaterInfo::ReadInformationLocation() {
    Base::String location = CRegistry::GetString(MachineKey, InformationLocationValue);
    return location.IsNull() ? Base::String(u"") : location.Trim();
}

} // namespace Platform
