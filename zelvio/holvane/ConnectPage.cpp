/*
 * Waits for the program on the other computer and checks that the two versions agree. OnActivate
 * starts the connection, and from there window messages drive the page: a connected message starts
 * a delay timer, whose expiry runs CheckVersion, which moves to the next page or handles a
 * mismatch. timerId_ is nonzero while that check is pending, and reportLoss_ silences the loss
 * report once a mismatch was found.
 */
#include "holvane/ConnectPage.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/PageArt.h"
#include "holvane/UpdateCheck.h"
#include "holvane/WebAddresses.h"
#include "base/CLog.h"
#include "platform/Util.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/RichStatic.h"
#include "uilib/StyledApp.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelvio/UiState.h"

#include <QTimerEvent>

using namespace UILib;

namespace {

constexpr unsigned LogLevel = 1;

} // namespace

CConnectPage::CConnectPage(CWizard* pWizard) : CZelvioPage(137, pWizard) {}

BOOL CConnectPage::OnInitDialog() {
    AddTitle(QStringLiteral("Connect both Computers"));
    AddText(QStringLiteral("- Connect both computers using the Vade Dovaredu Vuvar\n\n"
                           "- Make sure that Quolvex is running on the other computer"),
            QRect(24, 70, Width - 48, 70));
    AddPicture(1087, PageArt::TwoComputers, QRect((Width - 260) / 2, 150, 260, 120));
    auto* status = new CRichStatic(this);
    status->setObjectName(ControlName(StatusId));
    status->setText(QStringLiteral("Waiting for connection..."));
    status->setAlignment(Qt::AlignCenter);
    status->setGeometry(24, 290, Width - 48, 30);
    status->SetFontStyle(CApplicationResources::Instance().FontStyles[CApplicationResources::MainDialogFont].get());
    status_ = status;
    AddHelpButton();
    AddNextButton()->hide(); // the page moves on by itself
    return CZelvioPage::OnInitDialog();
}

void CConnectPage::OnActivate() {
    CZelvioPage::OnActivate();
    CUiState* ui = CUiState::Get();
    if (ui == nullptr)
        return;
    if (ui->CheckLegacyCableDriver() &&
        AfxMessageBox(Holvane::Strings::IDS_CABLE_DRIVER_MISSING, MB_YESNO) == IDYES)
        CWebAddresses::Open(CWebAddresses::CableDriver);
    int initialized = 0;
    // Blocks until the engine's init task has given its result, so the connection is not started
    // before that.
    ui->get_SyncEngine()->get_InitTask()->WaitForResult(&initialized);
    if (!ui->StartConnection())
        Base::CLog::Instance().Write(LogLevel, u"%s", u"The connection could not be started");
}

LRESULT CConnectPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case WM_PEER_CONNECTED: OnConnected(); return 0;
    case WM_PEER_LOST:
        // After a version mismatch the flag is 0 and the message is swallowed, so the user gets no
        // loss report on top of the mismatch question.
        if (reportLoss_)
            OnConnectionLost();
        return 0;
    default: return CZelvioPage::OnWindowMessage(message);
    }
}

void CConnectPage::OnConnected() {
    // The message may arrive while another page is showing; acting on it then would move the
    // wizard on from the wrong page.
    if (GetWizard()->GetActivePage() != this)
        return;
    // A repeated connected message neither restarts the delay nor starts a second timer.
    if (timerId_ == 0)
        timerId_ = startTimer(VersionCheckDelayMs);
    status_->setText(ToQString(Platform::CUtil::LoadString(Holvane::Strings::IDS_CONNECTION_DETECTED)));
    status_->update();
}

void CConnectPage::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timerId_ || timerId_ == 0) {
        CZelvioPage::timerEvent(event);
        return;
    }
    // Qt timers repeat. This one is stopped before the check, because a message box opened there
    // runs its own event loop, in which further ticks would start the check again.
    killTimer(timerId_);
    timerId_ = 0;
    CheckVersion();
}

void CConnectPage::CheckVersion() {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr)
        return;
    const int agreed = ui->RemoteVersionCheck();
    // If the link dropped during the exchange, the answer says nothing about the versions and must
    // not be taken for a mismatch.
    if (!ui->IsConnected())
        return; // the loss arrives as WM_PEER_LOST
    if (agreed)
        GetWizard()->SetActivePage(GetWizard()->GetActiveIndex() + 1);
    else
        OnVersionMismatch();
}

void CConnectPage::OnVersionMismatch() {
    // Cleared before the first message box, since a loss message can be delivered while the box is
    // open.
    reportLoss_ = 0;
    if (AfxMessageBox(Holvane::Strings::IDS_VERSION_MISMATCH, MB_YESNO) == IDYES)
        CUpdateCheck::CheckAndReport();
    else
        AfxMessageBox(Holvane::Strings::IDS_VERSION_MISMATCH_EXIT, MB_OK);
    GetWizard()->Finish();
}
