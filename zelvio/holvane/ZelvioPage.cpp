/*
 * Supplies the behaviour and the controls that wizard pages build on. Activation records the page
 * as the target for notices, which then come in through OnWindowMessage. The Add helpers create
 * child widgets at fixed places and connect the buttons, with "Next" leading to the virtual
 * OnNext.
 */
#include "holvane/ZelvioPage.h"

#include "holvane/HolvaneStrings.h"
#include "uilib/ControlName.h"
#include "uilib/HelpNotice.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/RichIconButton.h"
#include "uilib/RichStatic.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"
#include "uilib/WindowHandles.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <QLabel>

using namespace UILib;

namespace {

constexpr int Margin = 24;

} // namespace

CZelvioPage::CZelvioPage(UINT nIDTemplate, CWizard* pWizard) : CStyledPage(nIDTemplate, pWizard) {
    Children.TitleId = TitleId;
}

BOOL CZelvioPage::QueryClose() {
    // Anything but Yes keeps the program open.
    return AfxMessageBox(Holvane::Strings::IDS_QUERY_CLOSE, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

BOOL CZelvioPage::OnSetActive() {
    if (CUiState* ui = CUiState::Get())
        ui->get_Windows().set_ActivePageWindow(CWindowHandles::HandleOf(this));
    return CStyledPage::OnSetActive();
}

LRESULT CZelvioPage::OnWindowMessage(Platform::CWindowMessage& message) {
    // A page that overrides OnWindowMessage has to pass on what it does not handle, or the peer's
    // cancel no longer ends its wizard.
    if (message.message == WM_PEER_CANCELLED) {
        GetWizard()->Finish();
        return 0;
    }
    return CStyledPage::OnWindowMessage(message);
}

// Disconnects before the box opens, since the box holds this method until the user answers; the
// wizard finishes only after that.
void CZelvioPage::OnConnectionLost() {
    if (CUiState* ui = CUiState::Get())
        ui->Disconnect();
    AfxMessageBox(CUiState::TextForLink(Holvane::Strings::IDS_CONNECTION_LOST,
                                        Holvane::Strings::IDS_CONNECTION_LOST_NETWORK),
                  MB_ICONEXCLAMATION);
    GetWizard()->Finish();
}

void CZelvioPage::OnNext() {
    GetWizard()->SetActivePage(GetWizard()->GetActiveIndex() + 1);
}

QLabel* CZelvioPage::AddTitle(const QString& text) {
    auto* title = new CRichStatic(this);
    title->setObjectName(ControlName(TitleId));
    title->setText(text);
    title->setGeometry(Margin, 18, Width - 2 * Margin, 34);
    return title;
}

QLabel* CZelvioPage::AddText(const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, this);
    // Plain text keeps characters such as "<" in a caption from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setGeometry(geometry);
    return label;
}

QWidget* CZelvioPage::AddPicture(UINT id, const char16_t* svg, const QRect& geometry) {
    auto* picture = new CSvgStaticImage(svg, this);
    picture->setObjectName(ControlName(id));
    picture->setGeometry(geometry);
    return picture;
}

CFlatButton* CZelvioPage::AddNextButton(const QString& text) {
    auto* next = new CFlatButton(this);
    next->setObjectName(ControlName(NextId));
    next->setText(text);
    // Left edge 600 - 24 - 100 = 476 and top 420 - 50 = 370, so the button ends one margin short
    // of the right side.
    next->setGeometry(Width - Margin - 100, Height - 50, 100, 30);
    // The lambda calls the virtual method, so a page's own OnNext gets the click.
    connect(next, &QAbstractButton::clicked, this, [this] { OnNext(); });
    Children.FlatButton1Id = NextId;
    return next;
}

QWidget* CZelvioPage::AddHelpButton() {
    auto* help = new CRichIconButton(this);
    help->setObjectName(ControlName(HelpId));
    // Top 372 and height 26 put its centre at 385, level with the "Next" button's (370 + 15).
    help->setGeometry(Margin, Height - 48, 26, 26);
    Children.IconButtonId = HelpId;
    connect(help, &QAbstractButton::clicked, this, [this] { CHelpNotice::Show(this); });
    return help;
}
