#pragma once
#include "base/WinTypes.h"

#include <QWidget>

namespace UILib {

// A page of a CSmartTabCtrl: a child window that its host dialog builds, that the
// tab control shows and hides, and that may refuse to be left. Enter and Escape do
// not end a page: they go on to the host.
class CPage : public QWidget {
public:
    explicit CPage(QWidget* parent = nullptr);

    // Apply the page's changes; FALSE keeps the hosting dialog open.
    virtual BOOL OnApply();
    // The hosting dialog is being cancelled; FALSE keeps it open.
    virtual BOOL OnCancelPage();
    // The page is about to be left; FALSE refuses the tab change.
    virtual BOOL OnKillActive();
};

} // namespace UILib
