#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "client/DisplayUpdateCallback.h"
#include "client/PollingTask.h"
#include "client/WindowClient.h"
#include "transportsex/TransportTypes.h"

namespace RemoteDisplay {

// What the remote view needs of a client: the current display state, change polling
// on a thread of its own, and the senders of input and clipboard. UI thread, except
// that the polling thread reads the window client.
class CRemoteClientBase : public virtual Base::Object {
public:
    CRemoteClientBase();
    ~CRemoteClientBase() override;

    virtual int IsConnected() = 0;
    // A null callback throws ArgumentNullException "Argument callback is NULL". 0 when
    // polling already runs (the first callback stays), else the task's start result.
    virtual int StartPollingForChanges(Base::SmartPtr<CDisplayUpdateCallback> callback);
    // Stops polling and waits for the thread; the wait lasts at most one outstanding call.
    virtual int StopPollingForChanges();
    virtual int IsPolling();
    virtual Base::String GetChannelName() = 0;
    virtual Transports::ChannelStatistics GetChannelStatistics() = 0;
    virtual Base::SmartPtr<CWindowClient> GetWindowClient();
    // A private copy of the current state; null while not connected.
    virtual Base::SmartPtr<CDisplayState> GetDisplayState();
    // Fetches a full state now and returns a copy; null while not connected.
    virtual Base::SmartPtr<CDisplayState> RefreshDisplayState();
    // 0 without a window client.
    virtual int SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent);
    virtual int SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState);
    virtual int Close() { return 1; }

protected:
    void SetWindowClient(Base::SmartPtr<CWindowClient> windowClient);

private:
    Base::Lock lock_; // guards windowClient_, which the polling thread reads
    Base::SmartPtr<CWindowClient> windowClient_;
    Base::SmartPtr<CPollingTask> pollingTask_;
};

} // namespace RemoteDisplay
