#pragma once
// "Sync Progress": runs the synchronisation and answers its conflict questions.
#include "holvane/ZelvioPage.h"
#include "base/SmartPtr.h"
#include "platform/AsyncTask.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"

#include <chrono>

class CConflictDialog;
class QLabel;
class QProgressBar;

// Starts the sync engine's synchronise task each time the page is shown, shows its
// progress (posted by the task's thread, replayed here on the UI thread), asks the
// user about conflicts, and moves on to "Finished" when the task ends, or back to the
// selection page when a volume is too small. Cancelling (closing, the peer, or the
// conflict dialog) ends the program; the wait for the task cannot hang on an open
// question, since the task stops waiting for the page when it is cancelled.
class CProgressPage : public CZelvioPage {
public:
    static constexpr UINT TemplateId = 147;
    static constexpr UINT BarId = 1017, StatusId = 1016, PictureId = 1086;
    static constexpr UINT CancelTransferMessage = WM_USER + 306;

    explicit CProgressPage(UILib::CWizard* pWizard);
    ~CProgressPage() override;
    Base::String GetPageName() override { return u"Sync Progress"; }

    BOOL QueryClose() override;
    // Cancels the task and waits for it. A task still running after kCancelGrace
    // (waiting for a peer that has gone silent) ends with the connection, which is
    // ended as a lost one would be; so closing takes seconds, not the lost-peer time.
    void OnCancel() override;
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

protected:
    // For a page of another engine's transfer: its template, title and the question
    // asked before closing.
    CProgressPage(UINT templateId, const QString& title, UINT cancelQuestion, UILib::CWizard* pWizard);
    BOOL OnInitDialog() override;
    void OnActivate() override;
    // The running task; null when there is none.
    virtual Base::SmartPtr<Platform::CAsyncTask> CurrentTask();
    // Hands the engine its resolver (bound to this page) and log path, then starts its
    // task with the page's progress handler.
    virtual void StartTask(Platform::CProgressHandler* handler);
    // The shortage message when the task ended for lack of disk space; empty otherwise.
    virtual Base::String DiskShortageMessage(int result);
    // Opens the conflict dialog for one question (the migration labels its sides).
    virtual void PrepareConflictDialog(CConflictDialog&) {}
    // One conflict question; the request is answered, or left unanswered when the
    // user cancelled (which also ends the transfer).
    void OnConflictQuestion(Platform::CWindowMessage& message);

private:
    static constexpr std::chrono::milliseconds kCancelGrace{1500};

    // True when the task has ended by then (polled).
    static bool EndsWithin(Platform::CAsyncTask& task, std::chrono::milliseconds grace);

    // The task's progress on the UI thread; nothing once the task is cancelled.
    class CTransferProgress : public Platform::IProgress {
    public:
        explicit CTransferProgress(CProgressPage* page) : page_(page) {}
        void Begin(int total) override;
        void SetPosition(int position) override;
        void SetText(const char16_t* text) override;
        void SetDetailText(const char16_t*) override {}
        void Finish(int result) override;

    private:
        bool Canceled() const;
        CProgressPage* page_;
    };

    QString title_;
    UINT cancelQuestion_;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    int conflictDialogOpen_ = 0;
    Base::SmartPtr<CTransferProgress> transfer_;
    Base::SmartPtr<Platform::CProgressHandler> handler_;
};
