#pragma once
#include "holvane/ZelvioPage.h"

// Shown in place of the Tools page while the other computer runs one of its tools;
// back to Tools when the peer is, and the end of the program when the connection is
// lost.
class CNowConnectedPage : public CZelvioPage {
public:
    explicit CNowConnectedPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Now Connected"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;

private:
    // The transfer the peer runs cannot be cancelled from here: the program ends
    // without cancelling the page.
    void OnLost();
};
