/*
 * Asks which side of the transfer this computer is and hands the answer to the migration engine.
 * AddChoice builds two large buttons that lead to OnOldComputer or OnNewComputer, and these pass 1
 * or 2 to Choose. The page adds no Next button of its own, so a choice is what moves the wizard
 * on. A lost peer goes to the page base's OnConnectionLost.
 */
#include "holvane/MigrationOldNewPage.h"

#include "holvane/MigrationArt.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

using namespace UILib;

COldNewPage::COldNewPage(CWizard* pWizard) : CZelvioPage(190, pWizard) {}

BOOL COldNewPage::OnInitDialog() {
    AddTitle(QStringLiteral("Is this your old or new computer?"));
    AddText(QStringLiteral("The transfer will copy data from your old computer to your new computer"),
            QRect(24, 62, Width - 48, 22));
    AddChoice(OldComputerId, QStringLiteral("This is my old computer"),
              QStringLiteral("This is the computer I want to transfer data FROM"), 110);
    AddChoice(NewComputerId, QStringLiteral("This is my new computer"),
              QStringLiteral("This is the computer I want to transfer data TO"), 210);
    AddHelpButton();
    return CZelvioPage::OnInitDialog();
}

void COldNewPage::AddChoice(UINT id, const QString& caption, const QString& subCaption, int top) {
    auto* button = new CSvgButtonEx(this);
    button->setObjectName(ControlName(id));
    // Each button gets its own copy of the shared look, so that its icon is its own.
    const Base::SmartPtr<CSvgButtonExStyle> shared = CApplicationResources::Instance().SvgButtonStyle;
    // Without a shared style the button keeps the look it was constructed with and shows no
    // computer picture.
    if (!shared.IsNull()) {
        Base::SmartPtr<CSvgButtonExStyle> style = shared->Clone();
        style->Icon = MigrationArt::Computer;
        button->SetButtonStyle(style);
    }
    button->setText(caption);
    button->SubCaption = FromQString(subCaption);
    button->setGeometry(90, top, Width - 180, 80);
    // The id is captured by value because the lambda outlives this call. An id other than
    // OldComputerId counts as the new computer.
    connect(button, &QAbstractButton::clicked, this,
            [this, id] { id == OldComputerId ? OnOldComputer() : OnNewComputer(); });
}

void COldNewPage::OnOldComputer() { Choose(1); }

void COldNewPage::OnNewComputer() { Choose(2); }

void COldNewPage::Choose(int direction) {
    CUiState* ui = CUiState::Get();
    // The direction is stored before OnNext, so that the following page already finds it in the
    // engine.
    if (ui != nullptr && !ui->get_MigrationEngine().IsNull())
        ui->get_MigrationEngine()->set_Direction(direction);
    OnNext();
}

LRESULT COldNewPage::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == WM_PEER_LOST) {
        OnConnectionLost();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}
