#pragma once
#include "transportsex/ChannelCallback.h"
#include "zelvio/ShellWindows.h"

// "UI_RemoteCancel": the peer has cancelled; the current page is told
// (WM_PEER_CANCELLED). The answer is empty.
class CRemoteCancelCallback : public Transports::CChannelCallback {
public:
    // The windows must outlive the channel's threads.
    explicit CRemoteCancelCallback(const CShellWindows& windows) : windows_(windows) {}
    void Invoke(Transports::CCallbackParams& params) override;

private:
    const CShellWindows& windows_;
};
