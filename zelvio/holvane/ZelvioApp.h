#pragma once
// Holvane's application object: the whole life of the program.
#include "base/CLog.h"
#include "base/String.h"
#include "uilib/StyledApp.h"

#include <string>
#include <vector>

// Runs the program in Run: the update-only run for the command line "/update", else
// the normal run: one copy only (a second one brings the first one's main window to
// the front and ends), the supported-system
// and administrator checks, the log, the keep-awake request, the UI state and the
// main dialog in Qt's event loop, then the shut-down in the reverse order. Every
// message box of the program goes through DoMessageBox, which also writes the message
// to the log. UI thread only.
class CZelvioApp : public UILib::CStyledApp {
public:
    static constexpr const char* InstanceLockName = "Vantrel.Quolvex";
    // The log is appended to up to this size and started afresh above it.
    static constexpr long long MaxLogSize = 10485760;

    CZelvioApp(int& argc, char** argv);

    // The whole program; the process's exit code (0: it ended as it should, whether
    // or not it was allowed to run).
    int Run(const std::vector<std::string>& args);

    // Whether the arguments after the program name select the update-only run: exactly
    // one argument, "/update".
    static bool IsUpdateRun(const std::vector<std::string>& args);
    // Opens log at path: appended to when the file is missing or at most MaxLogSize
    // bytes, recreated when larger.
    static bool OpenLog(Base::CLog& log, const Base::String& path);

    int DoMessageBox(const char16_t* prompt, UINT type, UINT promptId) override;
    // The main window (the wizard, or the window standing in for it) shown, restored
    // when minimised, raised and activated.
    static void BringMainWindowToFront();

protected:
    // The update-only run.
    virtual void RunUpdateCheck();
    // Steps after the checks: the log, the UI state and the main dialog.
    virtual void RunMainDialog();
};
