/*
 * Picks the settings back end for the running session and runs its recovery before handing it out,
 * so later reads see values already put back.
 */
#include "remotedisplay/ISystemSettingsBackend.h"

#include "remotedisplay/GnomeSettingsBackend.h"

namespace RemoteDisplay {

Base::SmartPtr<ISystemSettingsBackend> ISystemSettingsBackend::ForThisSession() {
    if (!CGnomeSettingsBackend::IsGnomeSession())
        return nullptr;
    Base::SmartPtr<CGnomeSettingsBackend> gnome = new CGnomeSettingsBackend(CGnomeSettingsBackend::DefaultRecordPath());
    gnome->RecoverLeftovers();
    return gnome;
}

} // namespace RemoteDisplay
