#pragma once
#include "x11/GDIDisplayWindow.h"

#include <chrono>
#include <map>

namespace RemoteDisplay {

// Capture driven by the X server's damage reports: one damage object on the root
// window collects every drawn area; each poll moves it into a pending region per
// captured monitor and copies only the damaged rectangles of the screen (close ones in
// one request), once the damage has settled for a few milliseconds. Change records cover the damaged rectangles
// alone (the rectangles of an X region never overlap, so each pixel is XORed once): a
// solid record where a rectangle became one colour, else a diff record; no move records
// are made. Full states, the monitor layout, the
// pointer and the clipboard work as in the full-frame capture.
class CDamageDisplayWindow : public CGDIDisplayWindow {
public:
    CDamageDisplayWindow();
    ~CDamageDisplayWindow() override;

    // Whether this X server reports damage and has the region requests it needs
    // (the DAMAGE and XFIXES extensions).
    static bool IsSupported(CX11Display* display);

    int StartSession(int flags) override;
    int EndSession() override;
    Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned monitorMask) override;
    Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth, unsigned monitorMask) override;

private:
    using ServerRegion = unsigned long;

    // How long a poll waits for damage before it answers without screen changes. Damage
    // ends the wait at once, and so do a pointer move and a cursor change: an idle screen
    // costs one answer in 100 ms, and what the wait cannot see (the clipboard, the monitor
    // layout) is looked at only every 500 ms anyway. The X server reports pointer moves
    // where it offers XInput 2 raw motion; elsewhere the pointer is looked at every few
    // milliseconds during the wait.
    static constexpr int kIdleWaitMs = 100;
    static constexpr int kPointerCheckMs = 3;
    // Settling of answers with screen changes. A program draws a change in several
    // requests (a window moved, then its content drawn again), so the capture waits until
    // no damage has come for kSettleMs, lest it send a half-drawn picture and then the same
    // area again; at most kMaxSettleMs, so that a screen that never rests is still shown.
    // Nothing else holds an answer back: the viewer asks again only once it has the last
    // answer, so the link paces the answers. On a fast link every step of the screen goes
    // out alone; on a slow one the damage of the time an answer spends on the wire is
    // gathered into the next, and the steps merge.
    static constexpr int kSettleMs = 3;
    static constexpr int kMaxSettleMs = 10;

    using Clock = std::chrono::steady_clock;

    // Asks for the notices that end a wait besides damage, pointer moves and cursor
    // changes, or stops them. Only while a session is open: nobody reads the connection
    // otherwise, and every move of the pointer would wait in the X server for us.
    void SelectPointerNotices(bool on);
    void WaitForDamage();
    // Holds the capture until the damage has settled, collecting the damage that comes
    // meanwhile.
    void SettleDamage();
    // Reads the queued damage notices, takes the damage from the server (so that any
    // drawing after this point is reported again) and adds it to the pending regions.
    // Called before every capture, so no change can fall between the two. True when a
    // damage notice was read. Cursor notices are read here too.
    bool CollectDamage();
    void ResetPending();
    // One damaged rectangle of the monitor at the viewer's depth; null when the copy fails.
    Base::SmartPtr<CBitmapImage> CaptureRect(const Base::SmartPtr<CGDIMonitorCapturer>& capturer, const CDisplayRect& rect);
    Base::SmartPtr<CMonitorStateChanges> CaptureDamage(const Base::SmartPtr<CGDIMonitorCapturer>& capturer,
                                                       const Base::SmartPtr<CMonitorState>& previous,
                                                       Base::SmartPtr<CMonitorState>& next);

    unsigned long damage_ = 0;
    int damageEventBase_ = 0;
    int fixesEventBase_ = 0;
    bool rawMotion_ = false;      // the server offers XInput 2 raw motion
    bool pointerNotices_ = false; // pointer moves are being reported (a session is open)
    bool pendingDamage_ = false; // a pending region may be non-empty
    ServerRegion collected_ = 0;
    // Pending region of each captured monitor, by monitor number, in root coordinates.
    std::map<int, ServerRegion> pending_;
    Base::SmartPtr<CapturerList> stateCapturers_;
};

} // namespace RemoteDisplay
