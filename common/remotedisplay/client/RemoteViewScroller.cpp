#include "client/RemoteViewScroller.h"

#include <algorithm>
#include <climits>

namespace RemoteDisplay {

namespace {

// Window positions are 32-bit: a larger display scrolls only that far.
INT64 Clamp32(INT64 v) { return std::clamp<INT64>(v, 0, INT_MAX); }

} // namespace

void CRemoteViewScroller::SetDisplaySize(INT64 width, INT64 height) {
    width_ = Clamp32(width);
    height_ = Clamp32(height);
    x_.total = width_;
    y_.total = height_;
}

void CRemoteViewScroller::Update(INT64 clientWidth, INT64 clientHeight) {
    UpdateAxis(x_, Clamp32(clientWidth));
    UpdateAxis(y_, Clamp32(clientHeight));
}

void CRemoteViewScroller::UpdateAxis(Axis& axis, INT64 client) {
    if (client > 0 && client < axis.total) {
        // Keep the same place in proportion to the page: a larger window shows the
        // same part of the desktop further out.
        if (axis.page > 0 && axis.position > 0)
            axis.position = axis.position * client / axis.page;
        axis.page = client;
        axis.position = std::clamp<INT64>(axis.position, 0, axis.total - client);
    } else {
        axis.page = 0;
        axis.position = 0;
    }
}

INT64 CRemoteViewScroller::ScrollBy(bool vertical, INT64 step) {
    Axis& axis = vertical ? y_ : x_;
    if (axis.page == 0)
        return 0;
    const INT64 target = std::clamp<INT64>(axis.position + step, 0, axis.total - axis.page);
    const INT64 taken = target - axis.position;
    axis.position = target;
    return taken;
}

INT64 CRemoteViewScroller::ScrollTo(bool vertical, INT64 position) {
    const Axis& axis = vertical ? y_ : x_;
    return ScrollBy(vertical, position - axis.position);
}

} // namespace RemoteDisplay
