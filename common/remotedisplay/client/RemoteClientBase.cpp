/*
 * Connects the polling task with a replaceable window client and forwards state, input and
 * clipboard calls to that client. The polling thread and the forwarding methods both get the
 * client through GetWindowClient, which copies the pointer under the lock. The forwarded call then
 * runs with the lock released, so a slow one does not hold up the other thread.
 */
#include "client/RemoteClientBase.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"

namespace RemoteDisplay {

CRemoteClientBase::CRemoteClientBase() : pollingTask_(new CPollingTask(this)) {}

// The task points back at this client: its thread must have ended first.
CRemoteClientBase::~CRemoteClientBase() { pollingTask_->CancelAndWait(); }

int CRemoteClientBase::StartPollingForChanges(Base::SmartPtr<CDisplayUpdateCallback> callback) {
    if (!callback) Base::Throw<Base::ArgumentNullException>(u"Argument callback is NULL");
    // Checked before the task is touched, because the running thread reads the callback without a
    // lock. For the same reason the new callback is stored before Start.
    if (pollingTask_->IsRunning()) return 0;
    pollingTask_->Reset();
    pollingTask_->SetCallback(callback);
    return pollingTask_->Start(nullptr);
}

int CRemoteClientBase::StopPollingForChanges() {
    if (!pollingTask_->IsRunning()) return 1;
    // Cancelling comes first, since the polling loop ends only once it sees the cancellation.
    pollingTask_->Cancel();
    return pollingTask_->WaitForResult(nullptr);
}

int CRemoteClientBase::IsPolling() { return pollingTask_->IsRunning(); }

Base::SmartPtr<CWindowClient> CRemoteClientBase::GetWindowClient() {
    Base::ScopeLock guard(&lock_);
    return windowClient_;
}

void CRemoteClientBase::SetWindowClient(Base::SmartPtr<CWindowClient> windowClient) {
    Base::ScopeLock guard(&lock_);
    windowClient_ = windowClient;
}

Base::SmartPtr<CDisplayState> CRemoteClientBase::GetDisplayState() {
    // One local copy serves both the null test and the call, so a SetWindowClient in between
    // cannot turn it null.
    auto windowClient = GetWindowClient();
    return windowClient && IsConnected() ? windowClient->GetCurrentDisplayState() : nullptr;
}

Base::SmartPtr<CDisplayState> CRemoteClientBase::RefreshDisplayState() {
    auto windowClient = GetWindowClient();
    return windowClient && IsConnected() ? windowClient->RefreshDisplayState() : nullptr;
}

// Unlike the two state getters, the senders do not ask IsConnected; the window client's own result
// is returned.
int CRemoteClientBase::SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) {
    auto windowClient = GetWindowClient();
    return windowClient ? windowClient->SendInputEvent(inputEvent) : 0;
}

int CRemoteClientBase::SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) {
    auto windowClient = GetWindowClient();
    return windowClient ? windowClient->SendClipboardState(clipboardState) : 0;
}

} // namespace RemoteDisplay
