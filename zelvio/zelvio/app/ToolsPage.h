#pragma once
#include "app/ZelvioPage.h"

// The hub reached after a checked connection. It steps aside to "Now Connected" while
// the peer runs a tool, and ends the program when the connection is lost.
class CToolsPage : public CZelvioPage {
public:
    explicit CToolsPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Tools"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;
};
