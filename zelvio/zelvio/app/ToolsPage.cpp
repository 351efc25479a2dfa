/*
 * Offers the tools as buttons and leads to the first wizard page of the chosen one. A click first
 * asks the peer through the shared UI state, and the wizard moves on when the peer agrees. In the
 * other direction, window messages about the peer move this page away or report the lost
 * connection.
 */
#include "app/ToolsPage.h"

#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

using namespace UILib;

CToolsPage::CToolsPage(CWizard* pWizard) : CZelvioPage(185, pWizard) {}

BOOL CToolsPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select how you want to transfer data"));
    AddText(QStringLiteral("You can start any of these tools from either computer"), QRect(24, 62, Width - 48, 22));
    auto* sync = new CFlatButton(this);
    sync->setObjectName(ControlName(SyncId));
    sync->setText(QStringLiteral("Sync Files (Recommended)"));
    sync->setGeometry(24, 100, 260, 64);
    connect(sync, &QAbstractButton::clicked, this, [this] { OnSync(); });
    AddMigrateButton();
    AddHelpButton();
    return CZelvioPage::OnInitDialog();
}

void CToolsPage::OnSync() {
    // The peer steps aside first; without its agreement the page stays.
    CUiState* ui = CUiState::Get();
    // The argument 0 announces that a tool starts here. A zero result, whether the peer refused or
    // could not be reached, leaves the user on this page to try again.
    if (ui != nullptr && ui->RemoteTransferInProgress(0))
        GetWizard()->SetActivePageByName(u"Sync Selection");
}

// Peer notices arrive as window messages and are answered here with 0; everything else must go on
// to the base page, or its own handling would be lost.
LRESULT CToolsPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case WM_PEER_BUSY: GetWizard()->SetActivePageByName(u"Now Connected"); return 0;
    case WM_PEER_LOST: OnConnectionLost(); return 0;
    default: return CZelvioPage::OnWindowMessage(message);
    }
}

// Migration -------------------------------------------------------------------

void CToolsPage::AddMigrateButton() {
    auto* migrate = new CFlatButton(this);
    migrate->setObjectName(ControlName(MigrateId));
    migrate->setText(QStringLiteral("Transfer Data to New Computer"));
    // The sync button ends at 24 + 260 = 284, so starting at 300 leaves a gap of 16 between the
    // two.
    migrate->setGeometry(300, 100, 260, 64);
    // The shared style may be unset; the button then keeps its default look.
    if (const auto& style = CApplicationResources::Instance().FlatButtonStyle; !style.IsNull())
        migrate->SetButtonStyle(style);
    connect(migrate, &QAbstractButton::clicked, this, [this] { OnMigrate(); });
}

void CToolsPage::OnMigrate() {
    CUiState* ui = CUiState::Get();
    if (ui != nullptr && ui->RemoteTransferInProgress(0))
        GetWizard()->SetActivePageByName(u"Migration Old New");
}
