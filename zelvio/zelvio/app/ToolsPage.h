#pragma once
#include "app/ZelvioPage.h"

// The hub reached after a checked connection. It steps aside to "Now Connected" while
// the peer runs a tool, and ends the program when the connection is lost.
class CToolsPage : public CZelvioPage {
public:
    static constexpr UINT SyncId = 1007;

    explicit CToolsPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Tools"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;
    // "Sync Files": on to the selection page once the peer has stepped aside.
    void OnSync();

    // Migration ---------------------------------------------------------------
public:
    static constexpr UINT MigrateId = 1010;

protected:
    // "Transfer Data to New Computer": on to the old-or-new page once the peer has
    // stepped aside.
    void OnMigrate();
    void AddMigrateButton();
};
