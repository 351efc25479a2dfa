/*
 * Posts messages to one of two window handles, each read once per post, so a handle replaced
 * meanwhile does not affect the post under way.
 */
#include "zelvio/ShellWindows.h"

#include "platform/WindowMessages.h"

BOOL CShellWindows::PostToMainWindow(UINT message, WPARAM wParam) const {
    return Post(mainWindow_.load(), message, wParam);
}

BOOL CShellWindows::PostToActivePage(UINT message) const {
    return Post(activePage_.load(), message, 0);
}

BOOL CShellWindows::Post(HWND window, UINT message, WPARAM wParam) {
    if (window == 0)
        return FALSE;
    return Platform::PostMessage(window, message, wParam, 0);
}
