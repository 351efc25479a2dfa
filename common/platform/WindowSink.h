#pragma once
// What the UI layer provides so that the layers below can reach windows by handle.
#include "base/Object.h"
#include "platform/WindowMessage.h"

#include <memory>

namespace Platform {

// Delivers messages to live windows. A window handle is an opaque id that the UI
// layer hands out; the sink knows which ids are live windows.
class IWindowSink : public virtual Base::Object {
public:
    // Whether hwnd names a window that exists now. Any thread.
    virtual BOOL IsWindow(HWND hwnd) = 0;
    // Queues the message for the window's thread and returns at once; TRUE when
    // queued. The sink owns the message from here on: it frees it (and with it the
    // payload) once handled, or when the window is gone before it is delivered, or
    // at once when it returns FALSE. Any thread.
    virtual BOOL Post(HWND hwnd, std::unique_ptr<CWindowMessage> message) = 0;
    // Handles the message on the calling thread, which owns the window, and returns
    // the window's answer; 0 for a window that is gone.
    virtual LRESULT Send(HWND hwnd, CWindowMessage& message) = 0;
};

} // namespace Platform
