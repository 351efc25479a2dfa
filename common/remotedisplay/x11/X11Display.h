#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

struct _XDisplay;

namespace RemoteDisplay {

// One connection to the user's X server. Every job of the captured side (capture,
// input injection, clipboard) opens its own, so that a slow reply on one never holds
// up the others; Xlib is switched to thread-safe mode before the first connection,
// because the channel's dispatcher threads call in parallel.
class CX11Display : public virtual Base::Object {
public:
    ~CX11Display() override;
    CX11Display(const CX11Display&) = delete;
    CX11Display& operator=(const CX11Display&) = delete;

    // A new connection to the display that DISPLAY names; null when the session is not
    // an X11 session or the server cannot be reached.
    static Base::SmartPtr<CX11Display> Open();
    // Whether the user's screen is an X server. A Wayland session is not, even when an
    // X server for X clients runs beside it: its root window shows nothing of the
    // user's screen and takes no input for it.
    static bool IsX11Session();

    _XDisplay* get() const { return display_; }

private:
    explicit CX11Display(_XDisplay* display) : display_(display) {}
    _XDisplay* display_;
};

} // namespace RemoteDisplay
