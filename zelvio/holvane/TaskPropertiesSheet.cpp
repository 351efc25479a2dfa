/*
 * Wraps one editor page in a tabbed dialog and keeps a pointer to it, so that OK can go straight
 * to the page.
 */
#include "holvane/TaskPropertiesSheet.h"

#include "holvane/DialogButtons.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/SmartTabCtrl.h"

CTaskPropertiesSheet::CTaskPropertiesSheet(UILib::CPage* page, const Base::String& itemName, const char16_t* caption)
    : CStyledDialog(TemplateId), page_(page) {
    setWindowTitle(UILib::ToQString(itemName) + QStringLiteral(" Properties"));
    setFixedSize(380, 470);
    auto* tabs = new UILib::CSmartTabCtrl(this);
    tabs->setObjectName(UILib::ControlName(TabsId));
    tabs->setGeometry(8, 8, 364, 410);
    tabs->AddPage(page, caption);
    AddOkCancelButtons(this, QPoint(192, 430));
}

void CTaskPropertiesSheet::accept() {
    // When OnApply returns false the base accept is skipped, and the sheet stays open with the
    // user's entries.
    if (page_->OnApply())
        CStyledDialog::accept();
}
