/*
 * Decides whether this copy may run, then sets up what the main dialog needs and takes it down
 * afterwards. Run returns early from a failed check, so the log, the keep-awake object and the UI
 * state appear only in a copy that holds the lock and passed the checks. RunMainDialog publishes
 * the CUiState through a static pointer, which the dialog, its pages and BringMainWindowToFront
 * read.
 */
#include "holvane/ZelvioApp.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/InstanceActivation.h"
#include "holvane/SleepInhibitor.h"
#include "holvane/UpdateCheck.h"
#include "holvane/ZelvioDlg.h"
#include "platform/InstanceLock.h"
#include "platform/OSVersion.h"
#include "platform/PlatformSource.h"
#include "platform/Util.h"
#include "uilib/ApplicationResources.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtWindowSink.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <sys/stat.h>

using namespace UILib;

namespace {

constexpr unsigned MessageLogLevel = 1;

} // namespace

CZelvioApp::CZelvioApp(int& argc, char** argv) : CStyledApp(argc, argv) {
    setApplicationName(QStringLiteral("Quolvex"));
    setQuitOnLastWindowClosed(false); // the program ends by the wizard, never by a hidden window
    CQtWindowSink::Install();
    Holvane::Strings::Install();
}

bool CZelvioApp::IsUpdateRun(const std::vector<std::string>& args) {
    return args.size() == 2 && args[1] == "/update";
}

bool CZelvioApp::OpenLog(Base::CLog& log, const Base::String& path) {
    if (path.IsNullOrEmpty())
        return false;
    struct stat st {};
    // A file of exactly 10485760 bytes is still appended to; one byte more starts it afresh. When
    // stat fails the size counts as small.
    const bool tooLarge = ::stat(path.ToUtf8().c_str(), &st) == 0 && st.st_size > MaxLogSize;
    return log.Open(path.c_str(), tooLarge ? 0 : 1);
}

int CZelvioApp::DoMessageBox(const char16_t* prompt, UINT type, UINT promptId) {
    // A box of a text made on the spot has no id of its own: its text is the message.
    if (promptId == 0)
        Base::CLog::Instance().Write(MessageLogLevel, u"Message: %s", prompt == nullptr ? u"" : prompt);
    else
        Base::CLog::Instance().Write(MessageLogLevel, u"Message %u: %s", promptId, prompt == nullptr ? u"" : prompt);
    // The log line is written first, so it is there while the box still waits for the user.
    return CStyledApp::DoMessageBox(prompt, type, promptId);
}

int CZelvioApp::Run(const std::vector<std::string>& args) {
    CApplicationResources::Instance().CreateStyles();
    // Branches off before the lock is taken, because RunUpdateCheck takes the same lock itself and
    // answers a running copy with a message.
    if (IsUpdateRun(args)) {
        RunUpdateCheck();
        return 0;
    }
    Platform::CInstanceLock instance(InstanceLockName);
    // Both copies derive the meeting point from the lock's path, so the second one's request finds
    // the first. The lock lives until Run returns.
    CInstanceActivation activation(QString::fromStdString(instance.Path()));
    if (!instance.IsHeld()) {
        // The running copy comes to the front instead.
        activation.Request();
        return 0;
    }
    activation.Listen();
    activation.onActivate = [] { BringMainWindowToFront(); };
    if (!Platform::COSVersion().IsSupported()) {
        AfxMessageBox(Holvane::Strings::IDS_UNSUPPORTED_OS, MB_OK);
        return 0;
    }
    if (!Platform::CPlatformSource::GetDefault()->IsAdministrator()) {
        AfxMessageBox(Holvane::Strings::IDS_NOT_ADMIN, MB_OK);
        return 0;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    OpenLog(Base::CLog::Instance(), Platform::CUtil::GetLogFilePath());
    std::setlocale(LC_ALL, "");
    {
        // The inner block ends the keep-awake request before the log is closed.
        CSleepInhibitor awake;
        RunMainDialog();
    }
    Base::CLog::Instance().Close();
    return 0;
}

void CZelvioApp::BringMainWindowToFront() {
    CUiState* ui = CUiState::Get();
    // Null before the dialog has registered itself and after it has gone; the request is then
    // ignored.
    QWidget* window = ui != nullptr ? UILib::CWindowHandles::WidgetOf(ui->get_Windows().get_MainWindow()) : nullptr;
    if (window == nullptr)
        return;
    // Clearing just the minimised bit lets a maximised window come back maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void CZelvioApp::RunMainDialog() {
    auto uiState = std::make_unique<CUiState>();
    CUiState::Set(uiState.get());
    if (uiState->Initialize()) {
        // Declared inside this block so that it is destroyed after Shutdown but before
        // Set(nullptr): its destructor still clears its handles through CUiState::Get().
        CZelvioDlg dialog;
        dialog.show();
        exec();
        uiState->Shutdown();
    }
    CUiState::Set(nullptr);
}

void CZelvioApp::RunUpdateCheck() {
    Platform::CInstanceLock instance(InstanceLockName);
    if (!instance.IsHeld()) {
        AfxMessageBox(Holvane::Strings::IDS_CLOSE_BEFORE_UPDATE, MB_OK);
        return;
    }
    CUpdateCheck::CheckAndReport();
}
