#pragma once
// The Properties sheet of a migration task: one editor page on its tab.
#include "base/String.h"
#include "uilib/Page.h"
#include "uilib/StyledDialog.h"

namespace UILib {
class CSmartTabCtrl;
}

// "<item> Properties" with the page under its caption, and OK and Cancel. OK asks the
// page to apply and closes only when it agrees; Cancel leaves everything as it was.
// The sheet owns the page.
class CTaskPropertiesSheet : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 179;
    static constexpr UINT TabsId = 1058;

    // itemName: what the sheet shows ("Folder", "Drive"); caption: the page's tab.
    CTaskPropertiesSheet(UILib::CPage* page, const Base::String& itemName, const char16_t* caption);

    void accept() override;

private:
    UILib::CPage* page_;
};
