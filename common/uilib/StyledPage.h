#pragma once
#include "uilib/StyledChildren.h"
#include "uilib/WizardPage.h"

namespace UILib {

// A wizard page with the standard styled children (see CStyledDialog), styled when
// the page is built.
class CStyledPage : public CWizardPage {
public:
    CStyledPage(UINT nIDTemplate, CWizard* pWizard);

    CStyledChildren Children;

protected:
    // Binds and styles the standard children; pages that build controls do so first,
    // then call this. TRUE.
    BOOL OnInitDialog() override;
};

} // namespace UILib
