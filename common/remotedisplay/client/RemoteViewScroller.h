#pragma once
#include "base/WinTypes.h"

namespace RemoteDisplay {

// The remote view's scroll positions over the peer's desktop, in window pixels. An
// axis scrolls only while its display size is larger than the visible client size;
// its position then stays within 0 and total - page, and keeps its place in
// proportion when the page changes size. Sizes are 64-bit, so no peer-given size
// overflows the arithmetic. UI thread.
class CRemoteViewScroller {
public:
    struct Axis {
        INT64 page = 0;     // the visible size while scrolling, else 0
        INT64 total = 0;    // the display size
        INT64 position = 0; // 0 .. total - page
    };

    // The size to scroll over; (0, 0) removes scrolling. Takes effect at Update.
    void SetDisplaySize(INT64 width, INT64 height);
    // Recomputes both axes for the visible client size.
    void Update(INT64 clientWidth, INT64 clientHeight);
    // Moves one axis by step, held within its range; the step actually taken.
    INT64 ScrollBy(bool vertical, INT64 step);
    // Moves one axis to a position, held within its range; the step actually taken.
    INT64 ScrollTo(bool vertical, INT64 position);

    const Axis& Horizontal() const { return x_; }
    const Axis& Vertical() const { return y_; }
    LONG X() const { return static_cast<LONG>(x_.position); }
    LONG Y() const { return static_cast<LONG>(y_.position); }

private:
    static void UpdateAxis(Axis& axis, INT64 client);

    INT64 width_ = 0;
    INT64 height_ = 0;
    Axis x_;
    Axis y_;
};

} // namespace RemoteDisplay
