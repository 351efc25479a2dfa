#include "x11/X11Display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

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

// The connections opened here, for the process-wide I/O error handler. Guarded by
// OwnMutex.
std::mutex OwnMutex;
std::set<Display*> Own;
XIOErrorHandler OthersHandler = nullptr; // the handler before ours, for Qt's connection

// Xlib's I/O error handler is one for the whole process: ours returns for our own
// connections, so that Xlib goes on to the connection's exit handler (MarkBroken),
// and hands the others to the handler it replaced.
int OnIoError(Display* display) {
    XIOErrorHandler others = nullptr;
    {
        std::lock_guard<std::mutex> guard(OwnMutex);
        if (Own.count(display) != 0) return 0;
        others = OthersHandler;
    }
    return others != nullptr ? others(display) : 0;
}

} // namespace

CX11Display::CX11Display(Display* display) : display_(display) {
    XSetIOErrorExitHandler(display_, &CX11Display::MarkBroken, &broken_);
    std::lock_guard<std::mutex> guard(OwnMutex);
    Own.insert(display_);
}

CX11Display::~CX11Display() {
    {
        std::lock_guard<std::mutex> guard(OwnMutex);
        Own.erase(display_);
    }
    // A broken connection can be left locked by the failed call: closing it would
    // wait for ever. Its server is gone; the memory is left.
    if (display_ != nullptr && !broken_.load()) XCloseDisplay(display_);
}

void CX11Display::MarkBroken(Display*, void* broken) { static_cast<std::atomic<bool>*>(broken)->store(true); }

bool CX11Display::IsX11Session() { return IsSet("DISPLAY") && !IsWaylandSession(); }

Base::SmartPtr<CX11Display> CX11Display::Open() {
    if (!IsX11Session()) return nullptr;
    static std::once_flag threads;
    std::call_once(threads, [] {
        XInitThreads();
        std::lock_guard<std::mutex> guard(OwnMutex);
        OthersHandler = XSetIOErrorHandler(&OnIoError);
    });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return Base::SmartPtr<CX11Display>(new CX11Display(display));
}

} // namespace RemoteDisplay
