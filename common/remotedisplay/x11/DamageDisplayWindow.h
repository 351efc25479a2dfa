#pragma once
#include "x11/GDIDisplayWindow.h"

#include <map>

namespace RemoteDisplay {

// Capture driven by the X server's damage reports: one damage object on the root
// window collects every drawn area; each poll moves it into a pending region per
// captured monitor and copies only the damaged rectangles of the screen. Change records
// are diff records over the damaged rectangles alone (the rectangles of an X region never
// overlap, so each pixel is XORed once); no move records are made. Full states, the
// monitor layout, the pointer and the clipboard work as in the full-frame capture.
class CDamageDisplayWindow : public CGDIDisplayWindow {
public:
    CDamageDisplayWindow();
    ~CDamageDisplayWindow() override;

    // Whether this X server reports damage and has the region requests it needs
    // (the DAMAGE and XFIXES extensions).
    static bool IsSupported(CX11Display* display);

    int StartSession(int flags) override;
    Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned monitorMask) override;
    Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth, unsigned monitorMask) override;

private:
    using ServerRegion = unsigned long;

    // How long a poll that follows one without screen changes waits for damage before it
    // captures. Damage ends the wait at once, and so does a pointer move, which the
    // pointer is looked at for every few milliseconds: a viewer polling back to back
    // learns of both as soon as it would without the wait, while an idle screen costs
    // one answer in about 30 ms.
    static constexpr int kIdleWaitMs = 30;
    static constexpr int kPointerCheckMs = 3;

    void WaitForDamage();
    // Reads the queued damage notices, takes the damage from the server (so that any
    // drawing after this point is reported again) and adds it to the pending regions.
    // Called before every capture, so no change can fall between the two.
    void CollectDamage();
    void ResetPending();
    // One damaged rectangle of the monitor at the viewer's depth; null when the copy fails.
    Base::SmartPtr<CBitmapImage> CaptureRect(const Base::SmartPtr<CGDIMonitorCapturer>& capturer, const CDisplayRect& rect);
    Base::SmartPtr<CMonitorStateChanges> CaptureDamage(const Base::SmartPtr<CGDIMonitorCapturer>& capturer,
                                                       const Base::SmartPtr<CMonitorState>& previous,
                                                       Base::SmartPtr<CMonitorState>& next);

    unsigned long damage_ = 0;
    int damageEventBase_ = 0;
    bool pendingDamage_ = false; // a pending region may be non-empty
    bool idle_ = false;          // the last change set had no screen changes
    ServerRegion collected_ = 0;
    // Pending region of each captured monitor, by monitor number, in root coordinates.
    std::map<int, ServerRegion> pending_;
    Base::SmartPtr<CapturerList> stateCapturers_;
};

} // namespace RemoteDisplay
