#pragma once
#include "base/String.h"
#include "uilib/MessageTarget.h"

#include <QWidget>

namespace UILib {

class CWizard;

// The system message the wizard posts to a page after showing it.
constexpr UINT WM_ACTIVATE = 0x0006;

// One page of a CWizard: a child of the wizard, built on first use, that starts its
// work when it is activated, that is, when the WM_ACTIVATE that the wizard posts
// after showing it arrives (OnActivate). Pages reach their messages through their
// window handle (GetActivePageWindow).
class CWizardPage : public QWidget, public IMessageTarget {
public:
    // A null wizard throws ArgumentNullException "Argument pWizard is NULL".
    CWizardPage(UINT nIDTemplate, CWizard* pWizard);

    // May the program close while this page is current? TRUE.
    virtual BOOL QueryClose();
    virtual Base::String GetPageName() = 0;
    // Just before the page is shown; the result is not looked at.
    virtual BOOL OnSetActive();
    // On the page being left; the result is not looked at: a page cannot refuse.
    virtual BOOL OnKillActive();
    // Builds the page on first use (OnInitDialog); TRUE.
    virtual BOOL CreatePage();
    // The wizard is finishing while this page is current (nothing here; pages with
    // a running task cancel it).
    virtual void OnCancel();

    // WM_ACTIVATE goes to OnActivate; pages handle their own messages and call this.
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    UINT GetTemplateId() const { return templateId_; }
    BOOL IsCreated() const { return created_; }
    CWizard* GetWizard() const { return wizard_; }

protected:
    // Builds the page's controls; called once, by CreatePage. TRUE.
    virtual BOOL OnInitDialog();
    // The page has been made current and is visible; runs on every activation.
    virtual void OnActivate();

private:
    UINT templateId_;
    BOOL created_ = FALSE;
    CWizard* wizard_;
};

} // namespace UILib
