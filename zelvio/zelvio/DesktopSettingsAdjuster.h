#pragma once
#include "remotedisplay/SystemSettingsAdjuster.h"
#include "zelvio/ISystemSettingsAdjuster.h"

// The shell's settings adjuster: the desktop's visual effects of this session (its
// back end chosen for the desktop in use; none where it is not known, and then nothing
// is changed) switched off while the peer views this PC.
class CDesktopSettingsAdjuster : public ISystemSettingsAdjuster {
public:
    // The back end for this session unless one is given.
    explicit CDesktopSettingsAdjuster(Base::SmartPtr<RemoteDisplay::ISystemSettingsBackend> backend = nullptr);
    int Adjust() override;
    int Restore() override;

private:
    const Base::SmartPtr<RemoteDisplay::CSystemSettingsAdjuster> adjuster_;
};
