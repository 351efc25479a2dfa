/*
 * Supplies a wizard page's default behaviour: hooks that agree or do nothing, building on first
 * use, and passing the activation message on to OnActivate. The window handle is registered at
 * construction, so the wizard can post to the page as soon as it shows it.
 */
#include "uilib/WizardPage.h"

#include "base/Exception.h"
#include "uilib/ApplicationResources.h"
#include "uilib/StyledOccManager.h"
#include "uilib/Wizard.h"
#include "uilib/WindowHandles.h"

namespace UILib {
namespace {

CWizard* Checked(CWizard* wizard) {
    if (wizard == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument pWizard is NULL");
    return wizard;
}

} // namespace

CWizardPage::CWizardPage(UINT nIDTemplate, CWizard* pWizard)
    : QWidget(Checked(pWizard)), templateId_(nIDTemplate), wizard_(pWizard) {
    // A child hidden explicitly stays hidden when the wizard itself is shown, until SetActivePage
    // shows it.
    hide();
    CWindowHandles::Register(this);
}

BOOL CWizardPage::QueryClose() { return TRUE; }
BOOL CWizardPage::OnSetActive() { return TRUE; }
BOOL CWizardPage::OnKillActive() { return TRUE; }
void CWizardPage::OnCancel() {}
BOOL CWizardPage::OnInitDialog() { return TRUE; }
void CWizardPage::OnActivate() {}

BOOL CWizardPage::CreatePage() {
    if (!created_) {
        CStyledOccManager::PreCreateDialog(this);
        CApplicationResources::Instance().ApplyBackground(this);
        OnInitDialog();
        // Set only after OnInitDialog returns, so IsCreated is still FALSE while the controls are
        // being built.
        created_ = TRUE;
    }
    return TRUE;
}

LRESULT CWizardPage::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == WM_ACTIVATE)
        OnActivate();
    return 0;
}

} // namespace UILib
