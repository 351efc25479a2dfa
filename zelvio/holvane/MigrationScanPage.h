#pragma once
#include "holvane/ZelvioPage.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"

class QLabel;
class QProgressBar;

// The scan page: on activation it starts the migration engine's scan on its own
// thread and shows a running bar; whatever the scan's result, its end moves the
// wizard on to the selection page, unless the scan was asked to stop.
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
    CScanProgress bridge_{this};
    Platform::CProgressHandler handler_;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
};
