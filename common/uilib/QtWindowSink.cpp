/*
 * Forwards the platform's window-message calls to CWindowHandles and keeps no state of its own.
 */
#include "uilib/QtWindowSink.h"

#include "platform/WindowMessages.h"
#include "uilib/WindowHandles.h"

namespace UILib {

void CQtWindowSink::Install() { Platform::SetWindowSink(Base::SmartPtr<Platform::IWindowSink>(new CQtWindowSink)); }

BOOL CQtWindowSink::IsWindow(HWND hwnd) { return CWindowHandles::IsLive(hwnd); }

// The message is taken by value, so the caller has given it up even when the post fails.
BOOL CQtWindowSink::Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) {
    return CWindowHandles::Post(hwnd, std::move(message));
}

LRESULT CQtWindowSink::Send(HWND hwnd, Platform::CWindowMessage& message) { return CWindowHandles::Send(hwnd, message); }

} // namespace UILib
