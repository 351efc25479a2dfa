#pragma once
#include "remotedisplay/ISystemSettingsBackend.h"

#include "base/Object.h"
#include "base/SmartPtr.h"

#include <array>
#include <string>

namespace RemoteDisplay {

// Switches off the desktop's visual effects (wallpaper, full-window dragging, UI
// effects, the minimise animation, composition) while the screen is shown remotely,
// and puts back afterwards what it changed. A setting that could not be read is never
// changed; one whose switch-off failed is not put back. Has no lock: callers use one
// adjuster from one thread at a time.
class CSystemSettingsAdjuster : public virtual Base::Object {
public:
    // Without a back end nothing is ever changed (Adjust still answers 1).
    explicit CSystemSettingsAdjuster(Base::SmartPtr<ISystemSettingsBackend> backend = nullptr);
    // Restores when adjusted.
    ~CSystemSettingsAdjuster() override;
    CSystemSettingsAdjuster(const CSystemSettingsAdjuster&) = delete;
    CSystemSettingsAdjuster& operator=(const CSystemSettingsAdjuster&) = delete;

    // Remembers and switches off every setting of the mask, once: while adjusted,
    // further calls read and change nothing. Always 1.
    int Adjust();
    // Puts back what Adjust changed; 0 when not adjusted, else 1.
    int Restore();
    bool IsAdjusted() const { return adjusted_; }

private:
    struct SavedSetting {
        bool changed = false;
        std::string value;
    };
    static constexpr std::size_t SettingCount = 5;

    Base::SmartPtr<ISystemSettingsBackend> backend_;
    bool adjusted_ = false;
    int settingMask_ = 0xFFFF;
    std::array<SavedSetting, SettingCount> saved_;
};

} // namespace RemoteDisplay
