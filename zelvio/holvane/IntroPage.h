#pragma once
#include "holvane/ZelvioPage.h"

// The first page: what the product does, with a link for users without the cable. It
// offers an update when the weekly check has found one.
class CIntroPage : public CZelvioPage {
public:
    static constexpr UINT LinkId = 1039;

    explicit CIntroPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Introduction"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;

private:
    // Asks whether to install the update; on Yes starts the Updater and ends the
    // program so that its files can be replaced. When the Updater cannot be started or
    // the administrator's permission is not given, says so and stays.
    void OnUpdateAvailable();
};
