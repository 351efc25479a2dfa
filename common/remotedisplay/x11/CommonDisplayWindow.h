#pragma once
#include "base/Lock.h"
#include "remotedisplay/BaseDisplayWindow.h"
#include "remotedisplay/CursorIdentifier.h"
#include "x11/X11Clipboard.h"
#include "x11/X11CursorSource.h"
#include "x11/X11Display.h"
#include "x11/X11InputInjector.h"

namespace RemoteDisplay {

// Everything of the captured side that does not depend on how the screen is copied:
// session flags, the pointer, the clipboard in both directions and input injection.
// Capture, injection and the clipboard each use their own X connection. Lock order:
// the capture lock, then the clipboard lock; injection takes neither.
class CCommonDisplayWindow : public virtual CBaseDisplayWindow {
public:
    // Opens the connections; without an X11 session the window is unavailable and
    // every operation reports failure.
    CCommonDisplayWindow();
    // Ends the session: keys and buttons still held are released.
    ~CCommonDisplayWindow() override;

    // Whether this session's screen can be served (an X11 session was found).
    bool IsAvailable() const { return available_; }

    // Stores the flags, reloads the cursor names, counts the clipboard as seen and
    // releases whatever input is still held from an earlier session; 1, or 0 when
    // unavailable.
    int StartSession(int flags) override;
    int EndSession() override;
    int SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) override;
    // Puts the peer's text on the clipboard; its own change is never reported back.
    int SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) override;

    virtual void BeforeDesktopSwitch() {}
    virtual void AfterDesktopSwitch() {}
    // X has no separate input desktop (no secure or locked desktop to move to): it
    // logs that once and returns 0.
    int FollowInputDesktop(int throttle);
    // The pointer; null when it cannot be read.
    Base::SmartPtr<CCursorState> GetCursorState();
    // Appends a clipboard record when another program changed the clipboard since the
    // last look (at most every 500 ms) and its text is within the limit; returns 1.
    int GetClipboardChanges(Base::SmartPtr<CDisplayStateChanges> displayStateChanges);

protected:
    static DWORD TickCount();
    // For a capture that reads the X server's cursor notices on the capture connection:
    // the cursor's name is kept between looks at the pointer until CursorShapeChanged.
    void KeepCursorName();
    void CursorShapeChanged();

    Base::Lock captureLock_;
    Base::Lock clipboardLock_;
    int sessionFlags_ = 0;
    Base::SmartPtr<CX11Display> captureDisplay_;

private:
    bool available_ = false;
    DWORD clipboardSequence_ = 0;
    DWORD lastClipboardCheck_ = 0;
    bool desktopNoticeLogged_ = false;
    Base::SmartPtr<CCursorIdentifier> cursorIdentifier_;
    Base::SmartPtr<CX11CursorSource> cursorSource_;
    Base::SmartPtr<CX11InputInjector> injector_;
    Base::SmartPtr<CX11Clipboard> clipboard_;
};

} // namespace RemoteDisplay
