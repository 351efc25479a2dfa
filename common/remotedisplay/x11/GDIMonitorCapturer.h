#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "remotedisplay/BitmapImage.h"
#include "x11/X11Display.h"

#include <memory>

namespace RemoteDisplay {

// Copies one monitor's rectangle of the root window into a 32-bit image (blue in
// bits 0-7, green 8-15, red 16-23, the top byte 0). The shared-memory segment (MIT-SHM)
// is made once and reused for every frame; without MIT-SHM each frame is read with
// a plain image request.
class CGDIMonitorCapturer : public virtual Base::Object {
public:
    CGDIMonitorCapturer();
    ~CGDIMonitorCapturer() override;

    // 0 when already initialised, the display is null or the rectangle empty.
    int Initialize(int number, Base::SmartPtr<CX11Display> display, const RECT& rect);
    // A new frame; null without initialisation or when the server refuses the copy
    // (for example a rectangle that no longer lies on the screen).
    Base::SmartPtr<CBitmapImage> Capture();
    // A new 32-bit image of one inclusive rectangle of the monitor (in the monitor's own
    // coordinates, within it), through the shared segment where there is one; null as
    // for Capture.
    Base::SmartPtr<CBitmapImage> CaptureArea(LONG left, LONG top, LONG right, LONG bottom);

    int get_Number() const { return number_; }
    const RECT& get_Rect() const { return rect_; }

    struct Segment;

private:
    int number_ = 0;
    RECT rect_{0, 0, 0, 0};
    Base::SmartPtr<CX11Display> display_;
    std::unique_ptr<Segment> segment_;
};

} // namespace RemoteDisplay
