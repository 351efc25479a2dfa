/*
 * Computes where the scaled desktop picture sits in the client area and converts points both ways
 * through that placement. GetBorderSize is the base: it picks a size by scaling mode, corrects it
 * to the desktop's aspect ratio and centres it with Margins. Both mapping functions call it
 * afresh, so they follow the current desktop, and combine its margins with the scroll offset.
 */
#include "remotedisplay/ViewGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace RemoteDisplay {

namespace {

// A double truncated toward zero and held within the 32-bit range.
INT64 Trunc(double v) { return static_cast<INT64>(std::clamp(std::trunc(v), 0.0, static_cast<double>(INT_MAX))); }

// Centres the picture on one axis; an odd spare pixel goes after it. Client 101 and picture 50
// leave 51, giving 25 before and 26 after. A picture that fills or exceeds the client gets no
// margins.
void Margins(INT64 client, INT64 picture, LONG& before, LONG& after) {
    before = after = 0;
    if (client > picture) {
        before = static_cast<LONG>((client - picture) / 2);
        after = static_cast<LONG>(before + (client - picture) % 2);
    }
}

} // namespace

bool CViewGeometry::DesktopSize(INT64& width, INT64& height) const {
    if (!hasDesktop_)
        return false;
    // Widened before subtracting: left -1 and right INT_MAX would overflow in 32 bits. The INT_MAX
    // limit below lets callers cast the sizes to LONG.
    width = static_cast<INT64>(desktop_.right) - desktop_.left;
    height = static_cast<INT64>(desktop_.bottom) - desktop_.top;
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX;
}

BorderSize CViewGeometry::GetBorderSize() const {
    BorderSize b;
    INT64 dw = 0, dh = 0;
    INT64 cw = clientWidth_, ch = clientHeight_;
    if (!DesktopSize(dw, dh) || cw <= 0 || ch <= 0 || mode_ < 0 || mode_ > 3)
        return b;
    double m = static_cast<double>(dh) / static_cast<double>(dw);
    INT64 w = dw, h = dh;
    if (mode_ == 2 || mode_ == 1) {
        w = std::min(cw, dw);
        h = std::min(ch, dh);
        // Enlarges only when the desktop is smaller on both axes. A 500x250 desktop in a 1000x800
        // client has m = 0.5, so w = min(1000, 1600) = 1000 and h = min(800, 500) = 500.
        if (mode_ == 1 && w < cw && h < ch) {
            w = std::min(cw, Trunc(static_cast<double>(ch) / m));
            h = std::min(ch, Trunc(static_cast<double>(cw) * m));
        }
    } else if (mode_ == 3) {
        w = Trunc(static_cast<double>(dw) * zoom_);
        h = Trunc(static_cast<double>(dh) * zoom_);
    }
    // Shortens the side that is too long for the ratio. A 2000x500 desktop in a 1000x800 client
    // arrives here as 1000x500 with m = 0.25, so h becomes 250. An unscaled size skips this and
    // its rounding.
    if (w != dw || h != dh) {
        if (static_cast<double>(h) > static_cast<double>(w) * m)
            h = Trunc(static_cast<double>(w) * m);
        else
            w = Trunc(static_cast<double>(h) / m);
    }
    Margins(cw, w, b.left, b.right);
    Margins(ch, h, b.top, b.bottom);
    b.width = static_cast<LONG>(w);
    b.height = static_cast<LONG>(h);
    return b;
}

bool CViewGeometry::MapViewToRemote(LONG x, LONG y, POINT& remote) const {
    BorderSize b = GetBorderSize();
    INT64 px = static_cast<INT64>(x) - b.left + scrollX_;
    INT64 py = static_cast<INT64>(y) - b.top + scrollY_;
    // Tested before scaling, because truncation toward zero would turn -1 into column 0 when the
    // picture is larger than the desktop.
    if (px < 0 || py < 0)
        return false;
    INT64 dw = 0, dh = 0;
    // With no desktop set the margins are all zero, so the point moves only by the scroll offset.
    if (!hasDesktop_) {
        if (px > INT_MAX || py > INT_MAX)
            return false;
        remote = POINT{static_cast<LONG>(px), static_cast<LONG>(py)};
        return true;
    }
    if (!DesktopSize(dw, dh) || b.width == 0 || b.height == 0)
        return false;
    INT64 rx = static_cast<INT64>(std::trunc(static_cast<double>(px) * static_cast<double>(dw) / b.width));
    INT64 ry = static_cast<INT64>(std::trunc(static_cast<double>(py) * static_cast<double>(dh) / b.height));
    if (rx >= dw || ry >= dh)
        return false;
    // Below right and bottom, which are 32-bit values themselves.
    remote = POINT{static_cast<LONG>(desktop_.left + rx), static_cast<LONG>(desktop_.top + ry)};
    return true;
}

bool CViewGeometry::MapRemoteToView(LONG x, LONG y, POINT& view) const {
    BorderSize b = GetBorderSize();
    double vx = x, vy = y;
    if (hasDesktop_) {
        INT64 dw = 0, dh = 0;
        if (!DesktopSize(dw, dh))
            return false;
        vx = std::trunc((vx - desktop_.left) * (static_cast<double>(b.width) / static_cast<double>(dw)));
        vy = std::trunc((vy - desktop_.top) * (static_cast<double>(b.height) / static_cast<double>(dh)));
    }
    vx += static_cast<double>(b.left) - scrollX_;
    vy += static_cast<double>(b.top) - scrollY_;
    // Checked while still doubles, so the casts below get only values inside the client area.
    if (vx < 0 || vy < 0 || vx >= clientWidth_ || vy >= clientHeight_)
        return false;
    view = POINT{static_cast<LONG>(vx), static_cast<LONG>(vy)};
    return true;
}

} // namespace RemoteDisplay
