#pragma once
#include "holvane/ZelvioPage.h"

class QLabel;

// The third page: plug in the cable. On activation it builds and starts the channel;
// three seconds after the peer connects it compares the two programs' versions and
// moves on to the Tools page when they agree, or ends the program after offering an
// update when they do not.
class CConnectPage : public CZelvioPage {
public:
    static constexpr UINT StatusId = 1016;
    static constexpr int VersionCheckDelayMs = 3000;

    explicit CConnectPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Connect"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;
    // The connection start.
    void OnActivate() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnConnected();
    void CheckVersion();
    // A mismatch found: offers the update check, then ends the program.
    void OnVersionMismatch();

    QLabel* status_ = nullptr;
    int timerId_ = 0;
    int reportLoss_ = 1;
};
