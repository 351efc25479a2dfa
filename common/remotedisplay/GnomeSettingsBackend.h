#pragma once
#include "remotedisplay/ISystemSettingsBackend.h"

#include <map>
#include <string>

namespace RemoteDisplay {

// GNOME's settings through its gsettings program (run without a shell): the wallpaper
// is its picture options ('none' shows no picture) and the UI effects its animations
// switch; GNOME has none of the other settings. GNOME keeps settings in the user's
// profile, so a change outlives this program: before switching anything off, the back
// end records the old value in a file, and drops it when the value is back. A record
// left by a program that died is put back by RecoverLeftovers at the next start.
class CGnomeSettingsBackend : public ISystemSettingsBackend {
public:
    explicit CGnomeSettingsBackend(std::string recordPath, std::string program = "gsettings");

    // The record file in the user's state folder; empty without a home folder.
    static std::string DefaultRecordPath();
    // Whether the desktop session named in $XDG_CURRENT_DESKTOP is GNOME.
    static bool IsGnomeSession();

    // Puts back every value the record file holds and removes it; the number of
    // values put back.
    int RecoverLeftovers();

    bool Read(SystemSetting setting, std::string& value) override;
    // Refuses (false) when the old value cannot be recorded first.
    bool SwitchOff(SystemSetting setting, const std::string& current) override;
    void PutBack(SystemSetting setting, const std::string& value) override;

private:
    struct Key;
    static const Key* Find(SystemSetting setting);
    static const Key* Find(const std::string& schema, const std::string& name);
    bool Set(const Key& key, const std::string& value);
    bool WriteRecord() const;

    const std::string recordPath_;
    const std::string program_;
    // The values switched off and not yet put back, by setting.
    std::map<SystemSetting, std::string> changed_;
};

} // namespace RemoteDisplay
