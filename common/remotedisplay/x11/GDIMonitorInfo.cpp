/*
 * Turns XRandR's monitor list into numbered records, or describes the whole default screen as a
 * single primary record when the count is zero, and compares such records by layout.
 */
#include "x11/GDIMonitorInfo.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace RemoteDisplay {

// The name is left out of the comparison, and a null or an object of another type gives false
// through the failed cast.
bool CGDIMonitorInfo::Equals(Base::Object* other) {
    auto* info = dynamic_cast<CGDIMonitorInfo*>(other);
    return info != nullptr && info->number_ == number_ && info->rect_.left == rect_.left &&
           info->rect_.top == rect_.top && info->rect_.right == rect_.right && info->rect_.bottom == rect_.bottom &&
           info->primary_ == primary_;
}

Base::SmartPtr<MonitorInfoList> CGDIMonitorInfo::EnumerateMonitors(CX11Display* display) {
    if (display == nullptr) return nullptr;
    Display* x = display->get();
    Base::SmartPtr<MonitorInfoList> list(new MonitorInfoList());
    int eventBase = 0;
    int errorBase = 0;
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    if (XRRQueryExtension(x, &eventBase, &errorBase))
        monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
    bool anyPrimary = false;
    for (int i = 0; i < count; ++i) anyPrimary = anyPrimary || monitors[i].primary;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        // XRandR gives position and size, so a monitor at x 1920 with width 2560 gets left 1920
        // and right 4480.
        RECT rect{m.x, m.y, m.x + m.width, m.y + m.height};
        // The name arrives as an atom; the string Xlib returns for it belongs to the caller, hence
        // the XFree after conversion.
        char* name = m.name != None ? XGetAtomName(x, m.name) : nullptr;
        Base::String text = name != nullptr ? Base::String::FromUtf8(name) : Base::String();
        if (name != nullptr) XFree(name);
        const int primary = (m.primary || (!anyPrimary && i == 0)) ? 1 : 0;
        list->Add(Base::SmartPtr<CGDIMonitorInfo>(new CGDIMonitorInfo(i + 1, rect, primary, text)));
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    if (count == 0) {
        const int screen = DefaultScreen(x);
        RECT rect{0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen)};
        list->Add(Base::SmartPtr<CGDIMonitorInfo>(new CGDIMonitorInfo(1, rect, 1, Base::String())));
    }
    return list;
}

} // namespace RemoteDisplay
