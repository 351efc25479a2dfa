#include "client/RemoteViewUpdateCallback.h"

#include "base/Exception.h"
#include "platform/WindowMessages.h"

namespace RemoteDisplay {

CRemoteViewUpdateCallback::CRemoteViewUpdateCallback(HWND hRemoteViewWnd,
                                                     std::shared_ptr<std::atomic<LONG>> pendingUpdates)
    : window_(hRemoteViewWnd), pending_(std::move(pendingUpdates)) {
    if (hRemoteViewWnd == 0)
        Base::Throw<Base::ArgumentNullException>(u"Argument hRemoteViewWnd is NULL");
    if (pending_ == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pendingUpdates is NULL");
}

void CRemoteViewUpdateCallback::OnDisplayUpdate() {
    // Only this thread increments, so reading first and incrementing after is enough
    // to keep at most one message queued.
    if (!Platform::IsWindow(window_) || pending_->load() >= 1)
        return;
    pending_->fetch_add(1);
    // A message that could not be queued will never be handled: give its place back,
    // or no redraw would ever be asked for again.
    if (!Platform::PostMessage(window_, WM_REMOTE_VIEW_UPDATE, 0, 0))
        pending_->fetch_sub(1);
}

} // namespace RemoteDisplay
