#pragma once
#include "holvane/ZelvioPage.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"

class QLabel;
class QProgressBar;

// The scan page: on activation it starts the migration engine's scan on its own
// thread and shows a running bar; whatever the scan's result, its end moves the
// wizard on to the selection page, unless the scan was asked to stop. A connection
// lost while the page is shown is told (as the page base tells it, ending the
// wizard) once the scan has ended, in place of moving on: the user never goes on to
// choose items of a PC that is gone.
class CMigrationScanPage : public CZelvioPage {
public:
    static constexpr UINT StatusId = 1016;
    static constexpr UINT ProgressId = 1017;

    // The scan's progress, replayed on the UI thread.
    class CScanProgress : public Platform::IProgress {
    public:
        explicit CScanProgress(CMigrationScanPage* page) : page_(page) {}
        void Begin(int total) override;
        void SetPosition(int position) override;
        void SetText(const char16_t* text) override;
        void SetDetailText(const char16_t*) override {}
        void Finish(int result) override;

    private:
        bool Canceled() const;
        CMigrationScanPage* page_;
    };

    explicit CMigrationScanPage(UILib::CWizard* pWizard);
    ~CMigrationScanPage() override;
    Base::String GetPageName() override { return u"Migration Scan"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    BOOL OnInitDialog() override;
    void OnActivate() override;

private:
    // The loss of the connection: told now when the scan has ended, else at its end.
    void OnPeerLost();

    CScanProgress bridge_{this};
    // Since the last activation: the scan's end was replayed; the loss was announced.
    bool scanEnded_ = false;
    bool peerLost_ = false;
    Platform::CProgressHandler handler_;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
};
