#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uilib/Page.h"
#include "uilib/StyledDialog.h"

#include <memory>
#include <vector>

namespace UILib {
class CSmartTabCtrl;
}

// The Properties sheet: the pages added, on tabs, with OK and Cancel. OK applies
// every page in order and closes only when all agree; Cancel likewise asks every
// page. The title names the items shown. The sheet owns its pages.
class CFilePropertiesDlg : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 179;
    static constexpr UINT IdTabs = 1058;

    // The parent window is not used: the sheet belongs to the application.
    explicit CFilePropertiesDlg(QWidget* parentIgnored = nullptr);
    ~CFilePropertiesDlg() override;

    // 0 for a null page; the sheet owns the page from here on.
    int AddPage(UILib::CPage* page);
    // A null list throws ArgumentNullException "Argument val is NULL".
    void set_ItemNames(Base::SmartPtr<Base::List<Base::String>> val);
    Base::SmartPtr<Base::List<Base::String>> get_ItemNames() const { return itemNames; }

    int DoModal() { return exec(); }
    // "<names> Properties", the names shortened; "Properties" without names.
    Base::String MakeTitle() const;

    void accept() override;
    void reject() override;

protected:
    BOOL OnInitDialog() override;

private:
    // Room the tab control keeps around a page, below its tabs.
    static constexpr int PageMargins = 9;

    void GiveWayToTheScreen();

    Base::SmartPtr<Base::List<Base::String>> itemNames;
    std::vector<UILib::CPage*> pages;
    UILib::CSmartTabCtrl* tabs;
};
