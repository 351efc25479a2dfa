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

private:
    using CapturerList = Base::List<Base::SmartPtr<CGDIMonitorCapturer>>;

    void ResetCapture();
    Base::SmartPtr<CapturerList> GetMonitorCapturers();
    Base::SmartPtr<CDisplayState> CaptureDisplayState();
    Base::SmartPtr<CMonitorStateChanges> DiffMonitor(const Base::SmartPtr<CMonitorState>& previous,
                                                     const Base::SmartPtr<CMonitorState>& next, bool& failed);

    unsigned monitorMask_ = 0;
    unsigned colorDepth_ = 0;
    DWORD lastMonitorCheck_ = 0;
    Base::SmartPtr<MonitorInfoList> monitors_;
    Base::SmartPtr<CapturerList> capturers_;
    Base::SmartPtr<CCursorState> currentCursor_;
    Base::SmartPtr<CDisplayState> currentState_;
};

} // namespace RemoteDisplay
