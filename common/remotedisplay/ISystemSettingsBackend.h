#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

#include <string>

namespace RemoteDisplay {

// The desktop effects that are switched off while the screen is shown remotely; the
// values are their bits in the adjuster's setting mask.
enum class SystemSetting : int {
    DragFullWindows = 0x01,
    Wallpaper = 0x02,
    UiEffects = 0x04,
    Composition = 0x08,
    MinimizeAnimation = 0x10,
};

// Where the desktop's settings are read and changed. Each desktop environment keeps
// them its own way; a back end knows one of them and answers false for the settings
// it does not have.
class ISystemSettingsBackend : public virtual Base::Object {
public:
    // The setting's current value in the back end's own text form; false when the
    // back end has no such setting, cannot read it, or it is already off.
    virtual bool Read(SystemSetting setting, std::string& value) = 0;
    // Switches the setting off, given the value Read just gave; false when it stayed
    // as it was.
    virtual bool SwitchOff(SystemSetting setting, const std::string& current) = 0;
    // Sets a value that Read gave back.
    virtual void PutBack(SystemSetting setting, const std::string& value) = 0;

    // The back end for the desktop this program runs on: the GNOME one on a GNOME
    // session (which first puts back what an earlier run left switched off), null
    // elsewhere (then nothing is adjusted).
    static Base::SmartPtr<ISystemSettingsBackend> ForThisSession();
};

} // namespace RemoteDisplay
