/*
 * Builds the wizard page that sends the user to the other computer to install the software.
 * OnInitDialog creates the controls and passes on to the base class last; a click on the link
 * reaches OnDownloadLink. Both use the same CWebAddresses key, so the address shown and the one
 * opened belong together.
 */
#include "holvane/SetupOtherPCPage.h"

#include "holvane/PageArt.h"
#include "holvane/WebAddresses.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"

using namespace UILib;

CSetupOtherPCPage::CSetupOtherPCPage(CWizard* pWizard) : CZelvioPage(135, pWizard) {}

BOOL CSetupOtherPCPage::OnInitDialog() {
    AddTitle(QStringLiteral("Setting up your other computer"));
    AddText(QStringLiteral("If you haven't already done so:"), QRect(24, 70, 400, 22));
    AddText(QStringLiteral("Install the Quolvex software on your other computer"), QRect(48, 100, 380, 40));
    AddPicture(1088, PageArt::InstallOther, QRect(Width - 24 - 120, 70, 120, 120));
    AddText(QStringLiteral("Note: You can download all needed software from:"), QRect(24, 230, 400, 22));
    const Base::String address = CWebAddresses::Read(CWebAddresses::Download);
    auto* link = new CHtmlButton(this);
    link->setObjectName(ControlName(LinkId));
    // A null or empty address is replaced by a placeholder, so the link is never blank.
    link->setText(address.IsNullOrEmpty() ? QStringLiteral("(no download address is configured)") : ToQString(address));
    link->setGeometry(24, 256, Width - 48, 20);
    connect(link, &QAbstractButton::clicked, this, [this] { OnDownloadLink(); });
    Children.LinkId = LinkId;
    AddHelpButton();
    AddNextButton();
    return CZelvioPage::OnInitDialog();
}

void CSetupOtherPCPage::OnDownloadLink() {
    // The message box is modal, so the address opens only after the user has dismissed the note.
    AfxMessageBox(u"Note: You need to visit this website on your other computer, to install the required software.", MB_OK);
    CWebAddresses::Open(CWebAddresses::Download);
}
