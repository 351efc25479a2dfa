/*
 * Finds and styles the page's standard children when OnInitDialog runs.
 */
#include "uilib/StyledPage.h"

namespace UILib {

CStyledPage::CStyledPage(UINT nIDTemplate, CWizard* pWizard) : CWizardPage(nIDTemplate, pWizard) {}

BOOL CStyledPage::OnInitDialog() {
    Children.Attach(this);
    return TRUE;
}

} // namespace UILib
