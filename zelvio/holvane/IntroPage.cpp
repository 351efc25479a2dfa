/*
 * Lays out the welcome page and waits for the update message. When that message arrives through
 * the window procedure, the page asks the user, and the wizard ends only if the answer is Yes and
 * the update was started. Until then the page stays usable.
 */
#include "holvane/IntroPage.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/PageArt.h"
#include "holvane/UpdateCheck.h"
#include "holvane/WebAddresses.h"
#include "platform/CheckForUpdatesTask.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/Wizard.h"

using namespace UILib;

CIntroPage::CIntroPage(CWizard* pWizard) : CZelvioPage(129, pWizard) {}

BOOL CIntroPage::OnInitDialog() {
    AddTitle(QStringLiteral("Welcome to Quolvex"));
    AddText(QStringLiteral("This software allows you to synchronize folders between two computers using a\n"
                           "Vade Dovaredu Vuvar"),
            QRect(24, 70, Width - 48, 50));
    // Centres the picture: with a Width of 500 it starts at 120 and leaves 120 on the right.
    AddPicture(1086, PageArt::TwoComputers, QRect((Width - 260) / 2, 140, 260, 120));
    auto* link = new CHtmlButton(this);
    link->setObjectName(ControlName(LinkId));
    link->setText(QStringLiteral("Click here if you don't have a Vade Dovaredu Vuvar"));
    link->setGeometry(24, Height - 90, 360, 20);
    connect(link, &QAbstractButton::clicked, this, [] { CWebAddresses::Open(CWebAddresses::CableInformation); });
    Children.LinkId = LinkId;
    AddNextButton();
    return CZelvioPage::OnInitDialog();
}

LRESULT CIntroPage::OnWindowMessage(Platform::CWindowMessage& message) {
    // Returning 0 marks the message as handled; other messages go on to the base page.
    if (message.message == Platform::CCheckForUpdatesTask::UpdateMessage) {
        OnUpdateAvailable();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}

void CIntroPage::OnUpdateAvailable() {
    // An answer other than Yes changes nothing, and the wizard goes on as before.
    if (AfxMessageBox(Holvane::Strings::IDS_UPDATE_AVAILABLE, MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    // Unless the Updater runs, nothing will replace the files or start the program
    // again: it stays.
    if (CUpdateCheck::StartUpdate(window())) GetWizard()->Finish();
}
