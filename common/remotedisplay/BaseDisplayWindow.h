#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "remotedisplay/ClipboardState.h"
#include "remotedisplay/DisplayState.h"
#include "remotedisplay/DisplayStateChanges.h"
#include "remotedisplay/HardwareDetails.h"
#include "remotedisplay/InputEvent.h"

namespace RemoteDisplay {

// The capture source behind the remote-display server: the captured PC's screen,
// pointer and clipboard, and the place where the viewer's input lands. Called from
// several dispatcher threads at once. The states and change sets it returns are the
// caller's own: no later capture writes into their images, so the server serialises
// them outside the capture lock.
class CBaseDisplayWindow : public virtual Base::Object {
public:
    // Starts a viewer's session: capture state and clipboard history start afresh.
    virtual int StartSession(int flags) = 0;
    // Ends it (also when the channel is lost): nothing injected stays held down.
    virtual int EndSession() = 0;
    virtual Base::SmartPtr<CHardwareDetails> GetHardwareDetails() = 0;
    // A full capture at this depth of the monitors the mask selects; null on failure.
    virtual Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned monitorMask) = 0;
    // What changed since the last capture; null when the viewer must ask for a full state.
    virtual Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth,
                                                                        unsigned monitorMask) = 0;
    virtual int SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) = 0;
    virtual int SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) = 0;
};

} // namespace RemoteDisplay
