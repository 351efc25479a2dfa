#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace Platform {

// What the update check and the update need to know of the program: where the
// check's state lives in the registry, the version to compare, the address of the
// update information and the program to start again after an update.
class CUpdaterInfo : public virtual Base::Object {
public:
    // The key that holds "CheckForUpdates" and the address setting (machine hive).
    static constexpr const char16_t* MachineKey = u"HKLM\\Software\\Vantrel\\Quolvex";
    // The key that holds "LastUpdateCheck" (the desktop user cannot write the machine hive).
    static constexpr const char16_t* UserKey = u"HKCU\\Software\\Vantrel\\Quolvex";
    // The string value of MachineKey with the address of the update information,
    // written by the installation.
    static constexpr const char16_t* InformationLocationValue = u"UpdateInformationUrl";

    // Full registry key name of the value "LastUpdateCheck".
    Base::String LastUpdateCheckKey;
    // Full registry key name of the value "CheckForUpdates".
    Base::String CheckForUpdatesKey;
    // The running version as decimal text.
    Base::String Version;
    // The address of the update information; empty when none is configured.
    Base::String InformationLocation;
    // The file name of the program to start again after an update.
    Base::String ProgramFileName;

    // The address setting of the machine hive; empty when it is not set.
    static Base::String ReadInformationLocation();
};

} // namespace Platform
