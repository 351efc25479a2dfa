#pragma once
#include "base/Dictionary.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"
#include "uilib/MessageTarget.h"
#include "uilib/StyledDialog.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/operations/IErrorHandler.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace UILib {
class CMessageBox;
class CSvgStaticImage;
} // namespace UILib

// Runs one user file operation (the file-operation task, already filled by the
// caller) modally: starts the task with its own error handler, shows its progress,
// puts its errors and questions in front of the user on the UI thread, and ends with
// IDOK when the task ends by itself or IDCANCEL when the user cancels. No task thread
// runs once DoModal has returned.
//
// Questions travel from the task's thread as requests bound to the task's cancel
// event: once the task is cancelled, a pending question is answered "cancel" (an
// error prompt "abort") without the user, and a box still open is closed, so neither
// thread waits for the other.
class CTransferProgressDlg : public UILib::CStyledDialog, public UILib::IMessageTarget {
public:
    static constexpr UINT TemplateId = 174;
    static constexpr UINT IdProgress = 1055;
    static constexpr UINT IdStatus = 1056;
    static constexpr UINT IdPicture = 1089;
    static constexpr UINT ProxyMessage = WM_USER + 309;

    // Bridges the progress records, replayed on the UI thread, to the controls.
    class CTransferProgress : public Platform::IProgress {
    public:
        explicit CTransferProgress(CTransferProgressDlg* dialog) : dialog_(dialog) {}
        void Begin(int total) override;
        void SetPosition(int position) override;
        void SetText(const char16_t* text) override;
        void SetDetailText(const char16_t* text) override;
        void Finish(int result) override;

    private:
        CTransferProgressDlg* dialog_;
    };

    // The task thread's handler: hands every call to the dialog's window and waits
    // for the answer, or for the task's cancellation.
    class CProxyErrorHandler : public ZelvioLib::IErrorHandler {
    public:
        CProxyErrorHandler(HWND dialog, Base::SmartPtr<Platform::CEvent> cancelEvent);
        void ReportError(const char16_t* text) override;
        ZelvioLib::Answer AskQuestion(ZelvioLib::QuestionType type, const char16_t* text) override;
        int AskErrorAction(const char16_t* text, int error) override;
        int ReportInsufficientSpace(const char16_t* computer, const char16_t* drive,
                                    std::uint64_t bytesNeeded) override;

    private:
        // 1 with the window's answer; 0 when the window is gone or the task was cancelled.
        int Send(int kind, const char16_t* text, int error, int questionType, LRESULT* answer);

        HWND dialog_;
        Base::SmartPtr<Platform::CEvent> cancelEvent_;
    };

    // The user's side: message boxes owned by the dialog, and the answers the user
    // asked to repeat for the rest of this operation.
    class CUIErrorHandler : public ZelvioLib::IErrorHandler {
    public:
        explicit CUIErrorHandler(CTransferProgressDlg* dialog);
        // An error box; a notice (information icon) for the report of a symbolic link
        // the user chose, which is passed over on purpose.
        void ReportError(const char16_t* text) override;
        static bool IsLinkNotice(const char16_t* text);
        ZelvioLib::Answer AskQuestion(ZelvioLib::QuestionType type, const char16_t* text) override;
        int AskErrorAction(const char16_t* text, int error) override;
        int ReportInsufficientSpace(const char16_t* computer, const char16_t* drive,
                                    std::uint64_t bytesNeeded) override;

    private:
        Base::SmartPtr<Base::Dictionary<ZelvioLib::QuestionType, ZelvioLib::Answer>> answers_;
        CTransferProgressDlg* dialog_;
    };

    // The task must be filled (operations queued) and not running.
    explicit CTransferProgressDlg(Base::SmartPtr<ZelvioLib::CSyncEngine::CFileOperationTask> task);
    ~CTransferProgressDlg() override;

    int DoModal() { return exec(); }

    // Cancels the task, closes a question box that is open, shows "Cancelling..." with
    // the Cancel button disabled, waits for the task's thread and ends the dialog with
    // IDCANCEL. Also Cancel, Escape and the close box.
    void CancelTransfer();
    void reject() override;

    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    QProgressBar* ProgressBar() const { return progress_; }
    QLabel* StatusLabel() const { return status_; }
    QAbstractButton* CancelButton() const { return cancel_; }
    bool IsMarquee() const;

    // Runs one of the dialog's message boxes modally and answers the button's id; the
    // tests replace it.
    std::function<int(UILib::CMessageBox&)> runBox;

protected:
    BOOL OnInitDialog() override;

private:
    int RunBox(const char16_t* text, UINT type, int* checkState);
    bool IsTaskCanceled() const;

    QProgressBar* progress_;
    QLabel* status_;
    QAbstractButton* cancel_;
    UILib::CSvgStaticImage* picture_;
    Base::SmartPtr<CProxyErrorHandler> proxy_;
    Base::SmartPtr<CUIErrorHandler> uiHandler_;
    CTransferProgress bridge_{this};
    Platform::CProgressHandler progressHandler_;
    Base::SmartPtr<ZelvioLib::CSyncEngine::CFileOperationTask> task_;
    UILib::CMessageBox* openBox_ = nullptr;
    bool ended_ = false;
};
