/*
 * Builds a fixed-size dialog with a tab control, OK and Cancel, and collects pages until the
 * dialog is initialized. Pages and item names must be set before OnInitDialog runs, since it puts
 * the pages on tabs and makes the title once. Afterwards accept and reject walk the same vector,
 * and a page that refuses keeps the sheet open.
 */
#include "filebrowser/CFilePropertiesDlg.h"

#include "base/Exception.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/ScreenFit.h"
#include "uilib/SmartTabCtrl.h"

#include <QTabBar>

#include <algorithm>

CFilePropertiesDlg::CFilePropertiesDlg(QWidget*)
    : CStyledDialog(TemplateId), itemNames(Base::MakeSmart<Base::List<Base::String>>()) {
    setWindowTitle(QStringLiteral("Properties"));
    setFixedSize(380, 470);
    tabs = new UILib::CSmartTabCtrl(this);
    tabs->setObjectName(UILib::ControlName(IdTabs));
    tabs->setGeometry(8, 8, 364, 410);
    auto* ok = new UILib::CFlatButton(this);
    ok->setObjectName(UILib::ControlName(UILib::IDOK));
    ok->setText(QStringLiteral("OK"));
    ok->setGeometry(192, 430, 85, 28);
    auto* cancel = new UILib::CFlatButton(this);
    cancel->setObjectName(UILib::ControlName(UILib::IDCANCEL));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setGeometry(287, 430, 85, 28);
    connect(ok, &QAbstractButton::clicked, this, &CFilePropertiesDlg::accept);
    connect(cancel, &QAbstractButton::clicked, this, &CFilePropertiesDlg::reject);
    Children.FlatButton1Id = UILib::IDOK;
    Children.FlatButton2Id = UILib::IDCANCEL;
}

// This body runs before the base classes delete the child widgets, so pages on tabs still exist
// when their parent is read; those are left to that parent.
CFilePropertiesDlg::~CFilePropertiesDlg() {
    // Pages that were never put on a tab still belong to the sheet.
    for (UILib::CPage* page : pages)
        if (page->parent() == nullptr)
            delete page;
}

int CFilePropertiesDlg::AddPage(UILib::CPage* page) {
    if (page == nullptr)
        return 0;
    pages.push_back(page);
    return 1;
}

void CFilePropertiesDlg::set_ItemNames(Base::SmartPtr<Base::List<Base::String>> val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    itemNames = val;
}

Base::String CFilePropertiesDlg::MakeTitle() const {
    std::u16string names;
    // itemNames is never null here: the constructor makes an empty list and the setter refuses
    // null.
    for (const Base::String& item : *itemNames) {
        if (!names.empty())
            names += u", ";
        names += Platform::CUtil::GetStringAfterLastWack(item).c_str();
    }
    // Only the joined names are shortened, so the word Properties is never cut off.
    const Base::String shortened = Platform::CUtil::ShortenWithEllipsis(names.c_str());
    if (shortened.IsNullOrEmpty())
        return u"Properties";
    return Base::String::Concat(shortened.c_str(), u" Properties");
}

void CFilePropertiesDlg::GiveWayToTheScreen() {
    // The pages' rows need less than the sheet's full height: on a short screen (or at
    // a large display scale) the blank part below them goes first, so that OK and
    // Cancel stay in sight. The pages take their size from the tab control when added.
    int needed = 0;
    for (const UILib::CPage* page : pages)
        needed = std::max(needed, page->minimumSizeHint().height());
    const int tabsTop = tabs->y();
    const int tabsBottom = tabsTop + tabs->height();
    // With the tabs at y 8 and 410 high, a tab bar of 30 and a page needing 300, the blank part
    // starts at 8 + 30 + 300 + 9 = 347 and ends at 418, so 71 pixels can go.
    const int blankFrom = tabsTop + tabs->TabBar()->sizeHint().height() + needed + PageMargins;
    if (blankFrom < tabsBottom)
        UILib::CScreenFit::GiveWay(this, Qt::Vertical, {{blankFrom, tabsBottom}}, 0);
}

BOOL CFilePropertiesDlg::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    GiveWayToTheScreen();
    for (UILib::CPage* page : pages)
        tabs->AddPage(page, u"General");
    setWindowTitle(UILib::ToQString(MakeTitle()));
    return TRUE;
}

void CFilePropertiesDlg::accept() {
    // The first refusal stops the loop, but pages before it have already applied. The next OK asks
    // them all again, so OnApply must bear being repeated.
    for (UILib::CPage* page : pages)
        if (!page->OnApply())
            return;
    // The button's id is the dialog's result, so DoModal answers IDOK or IDCANCEL, not Qt's own
    // accept and reject codes.
    done(UILib::IDOK);
}

void CFilePropertiesDlg::reject() {
    for (UILib::CPage* page : pages)
        if (!page->OnCancelPage())
            return;
    done(UILib::IDCANCEL);
}
