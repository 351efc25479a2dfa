/*
 * Maps the numbers the Updater returns to what the user sees. CheckAndReport runs the check and
 * hands its result to Report, which shows a box or, for a newer version, goes straight on to
 * StartUpdate. The check and the update each make their own CUpdater, so no state passes between
 * them but the result.
 */
#include "holvane/UpdateCheck.h"

#include "holvane/HolvaneStrings.h"
#include "platform/Updater.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "zelvio/UiState.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

using namespace UILib;

namespace {

// A result outside this list, such as 3 or 8, reaches the default case of Report and shows
// nothing.
constexpr int ConnectionError = 0;
constexpr int StartError = 1;
constexpr int NoInformation = 2;
constexpr int NoUpdate = 6;
constexpr int NewerVersion = 7;
constexpr int AnotherRunning = 9;
constexpr int InvalidCommandLine = 10;

} // namespace

int CUpdateCheck::CheckAndReport() {
    Base::SmartPtr<Platform::CUpdater> updater = new Platform::CUpdater(CUiState::CreateUpdaterInfo());
    const int result = updater->CheckForUpdates();
    Report(result);
    return result;
}

void CUpdateCheck::Report(int result) {
    switch (result) {
    case ConnectionError:
    case NoInformation: AfxMessageBox(Holvane::Strings::IDS_UPDATE_SERVER_ERROR, MB_ICONEXCLAMATION); break;
    // An Updater that does not take this program's command line is not the one it
    // was installed with.
    case StartError:
    case InvalidCommandLine: AfxMessageBox(Holvane::Strings::IDS_UPDATER_START_FAILED, MB_ICONERROR); break;
    case AnotherRunning: AfxMessageBox(Holvane::Strings::IDS_UPDATER_BUSY, MB_ICONINFORMATION); break;
    case NoUpdate: AfxMessageBox(Holvane::Strings::IDS_NO_UPDATES, MB_ICONINFORMATION); break;
    // With no active window this passes null, which StartUpdate accepts. Its result can be dropped
    // because it has already told the user of a failure.
    case NewerVersion: StartUpdate(QApplication::activeWindow()); break;
    default: break;
    }
}

bool CUpdateCheck::StartUpdate(QWidget* window) {
    Base::SmartPtr<Platform::CUpdater> updater = new Platform::CUpdater(CUiState::CreateUpdaterInfo());
    // Events run during the update, so the window may be deleted meanwhile; the QPointer then
    // turns null and the re-enabling is skipped.
    QPointer<QWidget> waiting(window);
    if (waiting) waiting->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const int result = updater->Update([] { QCoreApplication::processEvents(); });
    // Cursor and window are restored before the switch, so a failure box does not open under the
    // busy cursor.
    QApplication::restoreOverrideCursor();
    if (waiting) waiting->setEnabled(true);
    switch (result) {
    case Platform::CUpdater::Started: return true;
    case Platform::CUpdater::Refused:
        AfxMessageBox(Holvane::Strings::IDS_UPDATE_NOT_ALLOWED, MB_ICONEXCLAMATION);
        break;
    case Platform::CUpdater::NoElevationProgram:
        AfxMessageBox(Holvane::Strings::IDS_UPDATE_NEEDS_PKEXEC, MB_ICONEXCLAMATION);
        break;
    default: AfxMessageBox(Holvane::Strings::IDS_UPDATER_START_FAILED, MB_ICONERROR); break;
    }
    return false;
}
