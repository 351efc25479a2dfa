/*
 * Walks one fixed table of settings for both halves of the job: Adjust reads each value and
 * switches the setting off, Restore hands the value back. Both loops use one index for the table
 * and saved_, so the table's length and SettingCount must stay equal. The adjusted_ flag pairs the
 * calls, and the destructor makes up for a missing Restore.
 */
#include "remotedisplay/SystemSettingsAdjuster.h"

namespace RemoteDisplay {

namespace {

// The order in which the settings are switched off and put back: composition last,
// after everything drawn with it.
constexpr SystemSetting Order[] = {SystemSetting::DragFullWindows, SystemSetting::Wallpaper, SystemSetting::UiEffects,
                                   SystemSetting::MinimizeAnimation, SystemSetting::Composition};

} // namespace

CSystemSettingsAdjuster::CSystemSettingsAdjuster(Base::SmartPtr<ISystemSettingsBackend> backend)
    : backend_(backend) {}

CSystemSettingsAdjuster::~CSystemSettingsAdjuster() {
    if (adjusted_)
        Restore();
}

int CSystemSettingsAdjuster::Adjust() {
    if (adjusted_)
        return 1;
    adjusted_ = true;
    if (backend_.IsNull())
        return 1;
    for (std::size_t i = 0; i < SettingCount; ++i) {
        const SystemSetting setting = Order[i];
        if ((settingMask_ & static_cast<int>(setting)) == 0)
            continue;
        SavedSetting& saved = saved_[i];
        if (backend_->Read(setting, saved.value))
            saved.changed = backend_->SwitchOff(setting, saved.value);
    }
    return 1;
}

int CSystemSettingsAdjuster::Restore() {
    if (!adjusted_)
        return 0;
    // backend_ needs no null check here: without one, Adjust returns before it marks a slot as
    // changed.
    for (std::size_t i = 0; i < SettingCount; ++i) {
        SavedSetting& saved = saved_[i];
        if (!saved.changed)
            continue;
        // Cleared so that a later Adjust whose read fails does not leave an old value to be put
        // back.
        saved.changed = false;
        backend_->PutBack(Order[i], saved.value);
    }
    adjusted_ = false;
    return 1;
}

} // namespace RemoteDisplay
