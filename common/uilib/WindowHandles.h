#pragma once
// Window handles for widgets: the registry of live windows that messages reach.
#include "platform/WindowMessage.h"

#include <QWidget>

#include <memory>

namespace UILib {

// Hands out the opaque HWND ids by which the layers below reach widgets, and
// delivers their messages. A handle lives exactly as long as its widget: it is
// dropped when the widget is destroyed, and an id is not handed out again while in
// use. Posting, IsLive and HandleOf are safe from any thread; Register, WidgetOf and
// Send belong to the widgets' (UI) thread.
//
// Messages reach a widget that implements IMessageTarget; its answer goes back to a
// worker's question (CWindowMessage::request) as soon as the handler returns, unless
// the handler took the request out of the message to answer it later.
class CWindowHandles {
public:
    // The widget's handle, registering it on first call. Null gives 0.
    static HWND Register(QWidget* widget);
    // The widget's handle; 0 when it has none.
    static HWND HandleOf(const QWidget* widget);
    // The live widget of a handle, or null.
    static QWidget* WidgetOf(HWND hwnd);
    static BOOL IsLive(HWND hwnd);

    // Queues the message for the widget; FALSE (the message freed) when the handle is
    // not live or the message has no event type. A message still queued when its
    // widget is destroyed is freed with the queue's event.
    static BOOL Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message);
    // Delivers the message now and returns the answer; 0 for a handle that is not
    // live, or when called from a thread other than the widget's.
    static LRESULT Send(HWND hwnd, Platform::CWindowMessage& message);
};

} // namespace UILib
