#include "holvane/UpdateCheck.h"

#include "holvane/HolvaneStrings.h"
#include "platform/Updater.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "zelvio/UiState.h"

using namespace UILib;

namespace {

constexpr int ConnectionError = 0;
constexpr int StartError = 1;
constexpr int NoInformation = 2;
constexpr int NoUpdate = 6;
constexpr int NewerVersion = 7;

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
    case StartError: AfxMessageBox(Holvane::Strings::IDS_UPDATER_START_FAILED, MB_ICONERROR); break;
    case NoUpdate: AfxMessageBox(Holvane::Strings::IDS_NO_UPDATES, MB_ICONINFORMATION); break;
    case NewerVersion: {
        Base::SmartPtr<Platform::CUpdater> updater = new Platform::CUpdater(CUiState::CreateUpdaterInfo());
        if (updater->Update() == 0) AfxMessageBox(Holvane::Strings::IDS_UPDATER_START_FAILED, MB_ICONERROR);
        break;
    }
    default: break;
    }
}
