#include "app/ToolsPage.h"

#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"

using namespace UILib;

CToolsPage::CToolsPage(CWizard* pWizard) : CZelvioPage(185, pWizard) {}

BOOL CToolsPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select how you want to transfer data"));
    AddText(QStringLiteral("You can start any of these tools from either computer"), QRect(24, 62, Width - 48, 22));
    AddHelpButton();
    return CZelvioPage::OnInitDialog();
}

LRESULT CToolsPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case WM_PEER_BUSY: GetWizard()->SetActivePageByName(u"Now Connected"); return 0;
    case WM_PEER_LOST: OnConnectionLost(); return 0;
    default: return CZelvioPage::OnWindowMessage(message);
    }
}
