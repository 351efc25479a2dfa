#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uilib/WizardPage.h"

#include <QWidget>

namespace UILib {

// A child window that holds pages (owned) and shows one at a time. Moves are by
// index or by name; there is no history. The page made current is told by a posted
// WM_ACTIVATE once it is visible. UI thread only.
class CWizard : public QWidget {
public:
    explicit CWizard(QWidget* parent = nullptr);
    ~CWizard() override;

    // Appends the page and returns its index; the page is built when first shown. A
    // null page throws ArgumentNullException "Argument pPage is NULL".
    int AddPage(CWizardPage* page);
    // Leaves the current page (it cannot refuse), builds the new one on first use
    // (sized once to the whole wizard), logs "Entering Page: <name>", shows it and
    // posts it WM_ACTIVATE. 1; 0 for an index outside the pages (nothing changes).
    int SetActivePage(int index);
    // The first page whose name equals name exactly: 0 when it is the current page
    // or there is none, else SetActivePage's result.
    int SetActivePageByName(const Base::String& name);
    CWizardPage* GetActivePage() const;
    // The current page's window handle; 0 when there is none.
    HWND GetActivePageWindow() const;
    int GetActiveIndex() const { return current_; }
    int GetPageCount() const { return pages_->get_Count(); }
    // Cancels the current page, ends the owning dialog with IDOK and posts the end of
    // the application's event loop. 1.
    int Finish();

private:
    Base::SmartPtr<Base::List<CWizardPage*>> pages_;
    int current_ = -1;
};

// Ends the application's event loop with code once the events already queued have run.
void PostQuitMessage(int code);

} // namespace UILib
