/*
 * Keeps a list of page widgets and the index of the current one, and moves between them. Adding a
 * page only stores it. Activation leaves the old page, builds the new one if needed, shows it and
 * then posts it a message, so the work a page does on that message starts later, from the event
 * loop. Finishing cancels the current page first, then closes the dialog and queues the end of the
 * loop.
 */
#include "uilib/Wizard.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/WindowMessages.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/ScreenFit.h"
#include "uilib/WindowHandles.h"

#include <QCoreApplication>
#include <QDialog>

namespace UILib {
namespace {

constexpr unsigned PageLogLevel = 512;

} // namespace

CWizard::CWizard(QWidget* parent) : QWidget(parent), pages_(new Base::List<CWizardPage*>) {}

CWizard::~CWizard() {
    // A page constructed with this wizard is also its Qt child. Deleting it here takes it out of
    // the child list, so QWidget's destructor does not delete it a second time.
    for (CWizardPage* page : *pages_)
        delete page;
    pages_ = nullptr;
}

int CWizard::AddPage(CWizardPage* page) {
    if (page == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pPage is NULL");
    pages_->Add(page);
    return pages_->get_Count() - 1;
}

int CWizard::SetActivePage(int index) {
    if (index < 0 || index >= pages_->get_Count())
        return 0;
    // current_ names the old page until the new one is shown, so GetActivePage called from
    // OnKillActive, CreatePage or OnSetActive returns the page being left. Passing the current
    // index leaves and re-enters that page.
    if (CWizardPage* old = GetActivePage()) {
        old->OnKillActive();
        old->hide();
    }
    CWizardPage* page = pages_->get_Item(index);
    if (!page->IsCreated()) {
        page->CreatePage();
        page->setGeometry(rect()); // sized this once; later activations show it as it is
    }
    Base::CLog::Instance().Write(PageLogLevel, u"Entering Page: %s", page->GetPageName());
    page->OnSetActive();
    page->show();
    // In a window too large for its screen the new page starts at its title.
    CScreenFit::ShowFromTop(page);
    current_ = index;
    Platform::PostMessage(CWindowHandles::HandleOf(page), WM_ACTIVATE, 0, 0);
    return 1;
}

int CWizard::SetActivePageByName(const Base::String& name) {
    for (int i = 0; i < pages_->get_Count(); ++i) {
        if (pages_->get_Item(i)->GetPageName() == name)
            return i == current_ ? 0 : SetActivePage(i);
    }
    return 0;
}

CWizardPage* CWizard::GetActivePage() const {
    return current_ >= 0 && current_ < pages_->get_Count() ? pages_->get_Item(current_) : nullptr;
}

HWND CWizard::GetActivePageWindow() const {
    CWizardPage* page = GetActivePage();
    return page == nullptr ? 0 : CWindowHandles::HandleOf(page);
}

int CWizard::Finish() {
    if (CWizardPage* page = GetActivePage())
        page->OnCancel();
    if (auto* dialog = qobject_cast<QDialog*>(parentWidget()))
        dialog->done(IDOK);
    PostQuitMessage(0);
    return 1;
}

void PostQuitMessage(int code) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

} // namespace UILib
