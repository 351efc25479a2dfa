#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/AsyncTask.h"
#include "platform/RegistryKey.h"
#include "platform/UpdaterInfo.h"
#include "platform/WindowMessage.h"

#include <cstdint>
#include <functional>

namespace Platform {

// The weekly update check, on a thread of its own. When "CheckForUpdates" (a DWORD,
// read from the info's key, and from the same key of the user's hive when the
// machine hive has none) is non-zero and the last answered check, "LastUpdateCheck"
// in the info's LastUpdateCheckKey, is seven days old or more (or missing, or in the
// future), it runs the Updater's check. A newer version posts UpdateMessage to
// WindowHandle; an answer (newer or not) records the time; anything else records
// nothing, so the next start checks again. Cancelling does not interrupt the check.
class CCheckForUpdatesTask : public CAsyncTask {
public:
    static constexpr UINT UpdateMessage = WM_USER + 202;
    static constexpr std::int64_t CheckInterval = 7 * 24 * 60 * 60;

    // A null info throws ArgumentNullException "Argument UpdaterInfo is NULL".
    // updaterFolder: where the Updater lies (null: beside the running program).
    explicit CCheckForUpdatesTask(Base::SmartPtr<CUpdaterInfo> updaterInfo,
                                  Base::String updaterFolder = Base::String::Null());

    // Set before Start: the window told of a newer version (may be null).
    HWND WindowHandle = 0;
    // Seconds since 1970, UTC; the system clock unless replaced before Start.
    std::function<std::int64_t()> Clock;

protected:
    // 0 when the LastUpdateCheck key cannot be opened or made, else 1.
    int Run() override;

private:
    bool IsEnabled() const;
    bool CheckedRecently(CRegistryKey& key) const;

    Base::SmartPtr<CUpdaterInfo> info;
    Base::String folder;
};

} // namespace Platform
