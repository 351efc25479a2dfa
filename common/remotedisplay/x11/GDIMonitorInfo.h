#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "x11/X11Display.h"

namespace RemoteDisplay {

// One monitor of the X screen as XRandR lists it (also monitors made with
// `xrandr --setmonitor`). Equal to another with the same number, rectangle and
// primary flag.
class CGDIMonitorInfo : public virtual Base::Object {
public:
    CGDIMonitorInfo(int number, const RECT& rect, int primary, const Base::String& name)
        : number_(number), rect_(rect), primary_(primary), name_(name) {}

    int get_Number() const { return number_; }
    // On the root window, right and bottom excluded.
    const RECT& get_Rect() const { return rect_; }
    int get_Primary() const { return primary_; }
    const Base::String& get_Name() const { return name_; }

    bool Equals(Base::Object* other) override;

    // The monitors in XRandR's order, numbered from 1; the first one is primary when
    // none is. Without XRandR monitors the whole screen is one monitor. Null when the
    // display is null.
    static Base::SmartPtr<Base::List<Base::SmartPtr<CGDIMonitorInfo>>> EnumerateMonitors(CX11Display* display);

private:
    int number_;
    RECT rect_;
    int primary_;
    Base::String name_;
};

using MonitorInfoList = Base::List<Base::SmartPtr<CGDIMonitorInfo>>;

} // namespace RemoteDisplay
