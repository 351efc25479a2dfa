#include "x11/X11Display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace RemoteDisplay {

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool IsWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::strcmp(type, "wayland") == 0) return true;
    if (type != nullptr && std::strcmp(type, "x11") == 0) return false;
    return IsSet("WAYLAND_DISPLAY");
}

} // namespace

CX11Display::~CX11Display() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool CX11Display::IsX11Session() { return IsSet("DISPLAY") && !IsWaylandSession(); }

Base::SmartPtr<CX11Display> CX11Display::Open() {
    if (!IsX11Session()) return nullptr;
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return Base::SmartPtr<CX11Display>(new CX11Display(display));
}

} // namespace RemoteDisplay
