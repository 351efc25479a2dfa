#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"

#include <atomic>

struct _XDisplay;

namespace RemoteDisplay {

// One connection to the user's X server. Every job of the captured side (capture,
// input injection, clipboard) opens its own, so that a slow reply on one never holds
// up the others; Xlib is switched to thread-safe mode before the first connection,
// because the channel's dispatcher threads call in parallel.
//
// When the X server goes away, Xlib's default answer is exit(1) from whichever thread
// made the call. A worker thread ending the process that way races the UI thread's
// own exit (two exit() calls at once crash in the exit handlers) and runs the static
// destructors under the running threads. A connection opened here never ends the
// process: its calls return empty from then on and IsBroken says so, and the
// owner's thread winds down. Connections of others (Qt's) keep their handler.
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
    // Whether the server was lost: the connection broke and every call on it now
    // returns without an answer. Any thread.
    bool IsBroken() const { return broken_.load(); }

private:
    explicit CX11Display(_XDisplay* display);
    static void MarkBroken(_XDisplay* display, void* broken);
    _XDisplay* display_;
    std::atomic<bool> broken_{false};
};

} // namespace RemoteDisplay
