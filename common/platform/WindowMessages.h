#pragma once
// Messages to windows by handle, from any thread, through the sink that the UI layer
// installs. Without a sink there are no windows: posts free their payload and
// return FALSE.
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/WindowMessage.h"
#include "platform/WindowSink.h"

#include <memory>

namespace Platform {

// Installs (or, with null, removes) the process's window sink.
void SetWindowSink(Base::SmartPtr<IWindowSink> sink);
Base::SmartPtr<IWindowSink> GetWindowSink();

BOOL IsWindow(HWND hwnd);

// Queues the message for the window without waiting. FALSE when the window is gone
// or the message could not be queued; the message is freed then.
BOOL PostMessage(HWND hwnd, std::unique_ptr<CWindowMessage> message);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Has the window handle the message now, on the calling thread, which must be the
// window's own (the UI thread). 0 when there is no such window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A worker's question to a window: posts the message with a request attached and
// waits until the window answers, the message dies undelivered, or cancelEvent (the
// asking task's cancel event; may be null) is signalled, so the asker never waits
// for a window that is gone. 1 with the window's answer in *answer; 0 otherwise
// (*answer 0; `answer` may be null).
int SendRequest(HWND hwnd, std::unique_ptr<CWindowMessage> message, CEvent* cancelEvent, LRESULT* answer);

} // namespace Platform
