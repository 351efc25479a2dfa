#pragma once
#include "base/WinTypes.h"

namespace RemoteDisplay {

// Where the picture of the peer's desktop sits in the view, in window pixels: the
// margins around it and its size.
struct BorderSize {
    LONG left = 0, right = 0, top = 0, bottom = 0;
    LONG width = 0, height = 0;
};

// The view's placement of the peer's desktop and the mapping of points between the
// window and the desktop. The desktop rectangle comes from the peer's monitor
// rectangles, so every width, product and sum is computed in 64 bits or doubles, an
// empty or inverted desktop shows no picture, and no step divides by a zero size.
//
// Scaling modes: 0 one window pixel per desktop pixel; 1 fit to the window keeping the
// aspect ratio; 2 shrink to fit, never enlarge; 3 the desktop times the zoom factor,
// fitted to the aspect ratio; any other mode shows no picture.
class CViewGeometry {
public:
    CViewGeometry(LONG clientWidth, LONG clientHeight, int scalingMode, float zoomFactor)
        : clientWidth_(clientWidth), clientHeight_(clientHeight), mode_(scalingMode), zoom_(zoomFactor) {}

    // The peer's desktop (right and bottom excluded); without one there is no picture.
    void SetDesktop(const RECT& desktop) { desktop_ = desktop; hasDesktop_ = true; }
    void ClearDesktop() { hasDesktop_ = false; }
    void SetScroll(LONG x, LONG y) { scrollX_ = x; scrollY_ = y; }

    BorderSize GetBorderSize() const;
    // A window point to a point on the peer's desktop; false over the margins and
    // outside the picture.
    bool MapViewToRemote(LONG x, LONG y, POINT& remote) const;
    // A point on the peer's desktop to a window point; false when it falls outside
    // the client area or there is no picture.
    bool MapRemoteToView(LONG x, LONG y, POINT& view) const;

private:
    // The desktop's width and height when it has a positive size.
    bool DesktopSize(INT64& width, INT64& height) const;

    LONG clientWidth_;
    LONG clientHeight_;
    int mode_;
    float zoom_;
    RECT desktop_{};
    bool hasDesktop_ = false;
    LONG scrollX_ = 0;
    LONG scrollY_ = 0;
};

} // namespace RemoteDisplay
