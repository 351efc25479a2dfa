#pragma once
#include "remotedisplay/CursorState.h"
#include "x11/CommonDisplayWindow.h"
#include "x11/GDIMonitorCapturer.h"
#include "x11/GDIMonitorInfo.h"

namespace RemoteDisplay {

// Full-frame capture of the X screen: every poll copies each selected monitor, XORs
// it with the previous frame and reports the changed 16 x 16 tiles as diff records.
// Monitor mask 0 selects the primary monitor, otherwise bit n - 1 selects monitor n.
// The monitor layout is checked at most every 500 ms; a change rebuilds the capture.
class CGDIDisplayWindow : public CCommonDisplayWindow {
public:
    CGDIDisplayWindow() = default;

    int StartSession(int flags) override;
    Base::SmartPtr<CHardwareDetails> GetHardwareDetails() override;
    Base::SmartPtr<CDisplayState> GetDisplayState(unsigned colorDepth, unsigned monitorMask) override;
    Base::SmartPtr<CDisplayStateChanges> GetDisplayStateChanges(unsigned colorDepth, unsigned monitorMask) override;
    void BeforeDesktopSwitch() override { ResetCapture(); }

protected:
    using CapturerList = Base::List<Base::SmartPtr<CGDIMonitorCapturer>>;

    void ResetCapture();
    // The capturers of the selected monitors; a new list after a layout change (the
    // layout is read again at most every 500 ms). Null without monitors.
    Base::SmartPtr<CapturerList> GetMonitorCapturers();
    // One frame of a monitor at the current depth; null when the copy fails.
    Base::SmartPtr<CBitmapImage> CaptureMonitor(const Base::SmartPtr<CGDIMonitorCapturer>& capturer);
    // Adds the pointer's change and the clipboard's to a change set and makes the pointer
    // current; when nothing changed and `holdWhenEmpty` is set, holds a viewer that polls
    // back to back for 3 ms.
    void FinishChanges(const Base::SmartPtr<CDisplayStateChanges>& changes, const Base::SmartPtr<CCursorState>& cursor,
                       bool holdWhenEmpty = true);
    // The pointer, the arrow at the origin when it cannot be read.
    Base::SmartPtr<CCursorState> CaptureCursor();

    unsigned monitorMask_ = 0;
    unsigned colorDepth_ = 0;
    Base::SmartPtr<CCursorState> currentCursor_;
    Base::SmartPtr<CDisplayState> currentState_;

private:
    Base::SmartPtr<CDisplayState> CaptureDisplayState();
    Base::SmartPtr<CMonitorStateChanges> DiffMonitor(const Base::SmartPtr<CMonitorState>& previous,
                                                     const Base::SmartPtr<CMonitorState>& next, bool& failed);

    DWORD lastMonitorCheck_ = 0;
    Base::SmartPtr<MonitorInfoList> monitors_;
    Base::SmartPtr<CapturerList> capturers_;
};

} // namespace RemoteDisplay
