/*
 * Stands in while the other computer is busy, showing a warning and waiting for one of two
 * messages. WM_PEER_IDLE takes the wizard back to Tools. WM_PEER_LOST goes to OnLost, which
 * disconnects, tells the user, closes the dialog around the wizard and ends the message loop.
 */
#include "holvane/NowConnectedPage.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/PageArt.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <QDialog>

using namespace UILib;

CNowConnectedPage::CNowConnectedPage(CWizard* pWizard) : CZelvioPage(107, pWizard) {}

BOOL CNowConnectedPage::OnInitDialog() {
    AddTitle(QStringLiteral("Transfer In Progress"));
    AddText(QStringLiteral("Your computer is connected, and a transfer or synchronization is in progress."),
            QRect(24, 70, Width - 48, 40));
    AddPicture(1036, PageArt::Transfer, QRect((Width - 260) / 2, 140, 260, 100));
    QLabel* warning = AddText(QStringLiteral("Don't disconnect or shut down this computer!"), QRect(24, 270, Width - 48, 30));
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    return CZelvioPage::OnInitDialog();
}

LRESULT CNowConnectedPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case WM_PEER_IDLE: GetWizard()->SetActivePageByName(u"Tools"); return 0;
    case WM_PEER_LOST: OnLost(); return 0;
    default: return CZelvioPage::OnWindowMessage(message);
    }
}

void CNowConnectedPage::OnLost() {
    // Disconnecting comes before the message box, so the connection is already closed while the
    // box waits for the user.
    if (CUiState* ui = CUiState::Get())
        ui->Disconnect();
    AfxMessageBox(CUiState::TextForLink(Holvane::Strings::IDS_CONNECTION_LOST,
                                        Holvane::Strings::IDS_CONNECTION_LOST_NETWORK),
                  MB_ICONEXCLAMATION);
    // The cast gives null when the wizard has no parent or its parent is not a dialog; the quit
    // message is posted in either case.
    if (auto* dialog = qobject_cast<QDialog*>(GetWizard()->parentWidget()))
        dialog->done(IDOK);
    PostQuitMessage(0);
}
