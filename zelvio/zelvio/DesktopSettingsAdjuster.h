#pragma once
#include "remotedisplay/SystemSettingsAdjuster.h"
#include "zelvio/ISystemSettingsAdjuster.h"

// The shell's settings adjuster: this desktop's effects, through the back end of the
// session it runs in (none outside GNOME: then nothing is changed, and Adjust still
// answers 1).
class CDesktopSettingsAdjuster : public ISystemSettingsAdjuster {
public:
    explicit CDesktopSettingsAdjuster(Base::SmartPtr<RemoteDisplay::ISystemSettingsBackend> backend);

    int Adjust() override;
    int Restore() override;

private:
    RemoteDisplay::CSystemSettingsAdjuster adjuster_;
};
