#pragma once
// What Kestrun does when the system tells it that a bridge cable arrived: start
// Holvane from the path the installation registered in the machine hive, unless
// Holvane runs already. Kestrun links nothing of Holvane; the names below are the
// ones both programs agree on.
#include "base/String.h"

namespace Launcher {

class CHardwareAutoPlayHandler {
public:
    // The one event that starts Holvane; compared exactly, letter case included.
    static constexpr const char16_t* DeviceArrivalEvent = u"DeviceArrival";
    static constexpr const char16_t* MachineKey = u"HKLM\\Software\\Vantrel\\Quolvex";
    static constexpr const char16_t* InstallPathValue = u"InstallPath";
    // Holvane's single-instance lock (Platform::CInstanceLock).
    static constexpr const char* InstanceLockName = "Vantrel.Quolvex";

    // For "DeviceArrival": reads InstallPath and starts that program with no
    // arguments, through no shell, unless Holvane's lock is taken (Holvane runs) or
    // cannot be tried. Every other event, a missing value, one that is not REG_SZ, and
    // a path that is relative or longer than a path may be start nothing. Each reason
    // for not starting is logged. 1 when Holvane was started, else 0.
    int HandleEvent(const char16_t* eventType);

    // The registered path when it may be started; the null string (with the reason
    // logged) otherwise.
    static Base::String ReadInstallPath();
    // Writes programPath as InstallPath into the machine hive (REG_SZ). Refuses (0) a
    // path ReadInstallPath would refuse. 1 when written.
    static int RegisterInstallPath(const Base::String& programPath);

private:
    static bool IsStartablePath(const Base::String& path);
    static bool HolvaneRuns();
};

} // namespace Launcher
