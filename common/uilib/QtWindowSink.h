#pragma once
// The Qt side of the platform's window messages.
#include "platform/WindowSink.h"

namespace UILib {

// Lets the layers below reach widgets by handle (Platform::PostMessage,
// SendMessage, SendRequest): every call goes to the registry of live widgets,
// CWindowHandles.
class CQtWindowSink : public Platform::IWindowSink {
public:
    // Installs a sink for the process; the application calls it once its
    // QApplication exists.
    static void Install();

    BOOL IsWindow(HWND hwnd) override;
    BOOL Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) override;
    LRESULT Send(HWND hwnd, Platform::CWindowMessage& message) override;
};

} // namespace UILib
