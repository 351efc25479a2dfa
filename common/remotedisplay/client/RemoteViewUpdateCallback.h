#pragma once
#include "base/WinTypes.h"
#include "client/DisplayUpdateCallback.h"
#include "platform/WindowMessage.h"

#include <atomic>
#include <memory>

namespace RemoteDisplay {

// The remote view's redraw request.
constexpr UINT WM_REMOTE_VIEW_UPDATE = WM_USER + 401;

// Turns the polling thread's change reports into redraw requests for the view, at most
// one queued at a time: a report posts WM_REMOTE_VIEW_UPDATE only while no earlier one
// waits, since the view takes the latest state when it handles the one queued. The
// view decrements the counter when it handles the message, before it takes the state,
// so a change that arrives meanwhile posts a new one.
class CRemoteViewUpdateCallback : public CDisplayUpdateCallback {
public:
    // A null window throws ArgumentNullException "Argument hRemoteViewWnd is NULL"; a
    // null counter "Argument pendingUpdates is NULL". The counter is shared with the
    // view, so that a report racing with the view's end never touches freed memory.
    CRemoteViewUpdateCallback(HWND hRemoteViewWnd, std::shared_ptr<std::atomic<LONG>> pendingUpdates);

    // Polling thread. Posts nothing once the window is gone.
    void OnDisplayUpdate() override;

private:
    const HWND window_;
    const std::shared_ptr<std::atomic<LONG>> pending_;
};

} // namespace RemoteDisplay
