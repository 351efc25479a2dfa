#pragma once
#include "uilib/Page.h"

#include <QTabBar>

namespace UILib {

// Tabs that each carry a page (not owned): the page of the selected tab is shown
// under the tabs, the others are hidden, and the current page may refuse a change
// of tab made by the user (CPage::OnKillActive). Tabs are drawn alike whether
// selected or not: the caption centred in black on the application background.
class CSmartTabCtrl : public QWidget {
public:
    explicit CSmartTabCtrl(QWidget* parent = nullptr);

    // Adds a tab for the page after the others and places the page under the tabs
    // (it becomes a child of this control); only the first page is shown. Captions
    // are cut to 511 characters. 1; null arguments throw ArgumentNullException
    // "Argument pPage is NULL" / "Argument Caption is NULL".
    int AddPage(CPage* pPage, const char16_t* caption);

    QTabBar* TabBar() const { return tabs_; }
    int GetCurSel() const;
    // The page of a tab, or null.
    CPage* GetPage(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool OnSelChanging();
    void OnSelChange(int index);

    QTabBar* tabs_;
    int selected_ = 0;
};

} // namespace UILib
