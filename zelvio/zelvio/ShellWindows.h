#pragma once
// Where the shell's notices for the windows go.
#include "platform/WindowMessage.h"

#include <atomic>

// The two windows that the channel's threads post to: the application's main window
// (the main dialog, or the tool window that has taken its place) and the window of
// the wizard's current page. The UI thread sets them as they change; any thread reads
// them and posts. A notice for a window that is not there (0, or already closed) is
// dropped.
class CShellWindows {
public:
    void set_MainWindow(HWND window) { mainWindow_.store(window); }
    HWND get_MainWindow() const { return mainWindow_.load(); }
    void set_ActivePageWindow(HWND window) { activePage_.store(window); }
    HWND get_ActivePageWindow() const { return activePage_.load(); }

    // Posts (message, wParam, 0); FALSE when there is no such window.
    BOOL PostToMainWindow(UINT message, WPARAM wParam = 0) const;
    BOOL PostToActivePage(UINT message) const;

private:
    static BOOL Post(HWND window, UINT message, WPARAM wParam);

    std::atomic<HWND> mainWindow_{0};
    std::atomic<HWND> activePage_{0};
};
