#pragma once
#include "base/Lock.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "remotedisplay/ClipboardState.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/DisplayStateChanges.h"
#include "remotedisplay/InputEvent.h"
#include "transportsex/CommunicationChannel.h"

namespace RemoteDisplay {

// The viewer's side of the remote-display calls over one channel, and the display
// state they keep up to date. The lock guards the state and the parameters only; no
// remote call is made under it.
class CWindowClient : public virtual Base::Object {
public:
    // How long a "Get" call waits for its answer.
    static constexpr DWORD kCallTimeoutMs = 60000;

    // A null channel throws ArgumentNullException "Argument Channel is NULL".
    CWindowClient(Base::SmartPtr<Transports::CCommunicationChannel> channel, unsigned colorDepth);

    // A full state from the peer; null when the call failed, the answer could not be
    // read or the peer had none.
    Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned monitorMask);
    // The changes since the peer's last capture; null as above.
    Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth, unsigned monitorMask);
    // One-way sends; 1 unless the record could not be written. Null arguments throw
    // ArgumentNullException "Argument inputEvent is NULL" / "Argument clipboardState is NULL".
    int SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent);
    int SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState);

    // A private copy of the current state, or null.
    Base::SmartPtr<CDisplayState> GetCurrentDisplayState();
    // Fetches a full state and makes it current (null included); returns a copy.
    Base::SmartPtr<CDisplayState> RefreshDisplayState();

    // One poll: applies the peer's changes to the current state, or fetches a full state
    // when there is none or the changes could not be had or applied. `fullRefresh` tells
    // that a full state was asked for, `changed` that the state is new or changed.
    // FALSE when the client is left without a state.
    int Update(int* fullRefresh, int* changed);

private:
    // Calls `name` with depth and mask; the answer after its has-value flag, or null.
    Base::SmartPtr<Base::MemoryStream> CallGet(const char16_t* name, unsigned colorDepth, unsigned monitorMask);
    void SendOneWay(const char16_t* name, Base::MemoryStream& input);
    void GetParameters(unsigned& colorDepth, unsigned& monitorMask);
    void SetCurrent(Base::SmartPtr<CDisplayState> state);

    const unsigned colorDepth_;
    const unsigned monitorMask_ = 0;
    Base::Lock lock_;
    Base::SmartPtr<CDisplayState> current_;
    const Base::SmartPtr<Transports::CCommunicationChannel> channel_;
};

} // namespace RemoteDisplay
