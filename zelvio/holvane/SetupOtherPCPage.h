#pragma once
#include "holvane/ZelvioPage.h"

// The second page: install the program on the other computer too, with a link to the
// download site.
class CSetupOtherPCPage : public CZelvioPage {
public:
    static constexpr UINT LinkId = 1043;

    explicit CSetupOtherPCPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Setup Other PC"; }

protected:
    BOOL OnInitDialog() override;

private:
    void OnDownloadLink();
};
