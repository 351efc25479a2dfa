/*
 * Runs a file transfer on its task thread behind a modal dialog that shows progress and puts the
 * task's questions to the user. Progress records arrive as window messages and are replayed on the
 * bridge. Errors and questions go from CProxyErrorHandler on the task thread, as a ProxyRequest,
 * to OnWindowMessage and on to CUIErrorHandler, whose answer travels back to the waiting thread.
 * ended_ is the shared end mark: Finish or CancelTransfer sets it, whichever comes first, and both
 * wait for the task before they close the dialog.
 */
#include "filebrowser/CTransferProgressDlg.h"

#include "filebrowser/FileBrowserStrings.h"
#include "platform/ProgressInfo.h"
#include "platform/Util.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRequest.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/SvgStaticImage.h"
#include "uilib/UiStrings.h"
#include "uilib/WindowHandles.h"
#include "zelviolib/operations/CSyncTexts.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

namespace Strings = FileBrowser::Strings;
using ZelvioLib::Answer;
using ZelvioLib::QuestionType;

namespace {

// Two documents with an arrow between them, 198.6 by 36.5.
const char16_t* const TransferPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 198.6 36.5'>"
    u"<path fill='#fff' stroke='#6b7c93' stroke-width='1.5' d='M20 2h18l8 8v24H20z'/>"
    u"<path fill='#fff' stroke='#6b7c93' stroke-width='1.5' d='M152 2h18l8 8v24h-26z'/>"
    u"<path fill='#3a8ee6' d='M62 16h62v-6l12 8-12 8v-6H62z'/></svg>";

// Tells OnWindowMessage which CUIErrorHandler method is to answer the request.
enum RequestKind : int { KindReport = 0, KindQuestion = 1, KindErrorAction = 2 };

// One call of the proxy on its way to the UI thread. The message owns it, so a
// request whose asker stopped waiting is still safe to read.
class ProxyRequest : public virtual Base::Object {
public:
    int kind = KindReport;
    Base::String text = Base::String::Null();
    // Filled only for KindErrorAction, as questionType is only for KindQuestion; otherwise they
    // stay 0.
    int error = 0;
    int questionType = 0;
};

// Turns a null string back into a null pointer, the form that the handler methods take for no
// text.
const char16_t* TextOrNull(const Base::String& text) { return text.IsNull() ? nullptr : text.c_str(); }

} // namespace

// ---- progress bridge (UI thread) ----

void CTransferProgressDlg::CTransferProgress::Begin(int total) {
    // Records queued before a cancel must not replace the cancelling text and the marquee bar, so
    // the bridge drops them here and in the methods below.
    if (dialog_->IsTaskCanceled())
        return;
    // A total of 0 gives the range 0 to 0, which Qt draws as a marquee.
    dialog_->progress_->setRange(0, total);
    dialog_->progress_->setValue(0);
}

void CTransferProgressDlg::CTransferProgress::SetPosition(int position) {
    if (dialog_->IsTaskCanceled())
        return;
    dialog_->progress_->setValue(position);
}

void CTransferProgressDlg::CTransferProgress::SetText(const char16_t* text) {
    if (dialog_->IsTaskCanceled())
        return;
    dialog_->status_->setText(UILib::ToQString(text));
}

void CTransferProgressDlg::CTransferProgress::SetDetailText(const char16_t*) {}

void CTransferProgressDlg::CTransferProgress::Finish(int) {
    if (dialog_->ended_)
        return; // a record left in the queue after Cancel
    // The finish record can arrive while the thread is still winding up, so its end is awaited
    // before the dialog closes.
    dialog_->task_->WaitForResult(nullptr);
    // Set before done, so that a later cancel finds the transfer ended and does nothing.
    dialog_->ended_ = true;
    dialog_->done(UILib::IDOK);
}

// ---- proxy (task thread) ----

CTransferProgressDlg::CProxyErrorHandler::CProxyErrorHandler(HWND dialog, Base::SmartPtr<Platform::CEvent> cancelEvent)
    : dialog_(dialog), cancelEvent_(std::move(cancelEvent)) {}

// Called on the task thread, which waits for the dialog's answer or for the cancel event. The
// request holds the text as its own string, since the caller may have gone on by the time the
// message is read. A false result means that there is no answer to use.
int CTransferProgressDlg::CProxyErrorHandler::Send(int kind, const char16_t* text, int error, int questionType,
                                                   LRESULT* answer) {
    auto request = std::make_unique<ProxyRequest>();
    request->kind = kind;
    request->text = Base::String(text);
    request->error = error;
    request->questionType = questionType;
    auto message = std::make_unique<Platform::CWindowMessage>(ProxyMessage, std::move(request));
    return Platform::SendRequest(dialog_, std::move(message), cancelEvent_.get(), answer);
}

void CTransferProgressDlg::CProxyErrorHandler::ReportError(const char16_t* text) {
    Send(KindReport, text, 0, 0, nullptr);
}

Answer CTransferProgressDlg::CProxyErrorHandler::AskQuestion(QuestionType type, const char16_t* text) {
    LRESULT answer = 0;
    // OnWindowMessage returns 0 for a request it does not serve, so only a positive value is a
    // real answer. Anything else becomes Cancel, and the task is never told Yes without the user's
    // word.
    if (Send(KindQuestion, text, 0, type, &answer) && answer > 0)
        return static_cast<Answer>(answer);
    return ZelvioLib::Cancel;
}

int CTransferProgressDlg::CProxyErrorHandler::AskErrorAction(const char16_t* text, int error) {
    LRESULT answer = 0;
    // As with questions, a missing answer takes the cautious way: the transfer is aborted, not
    // continued past the error.
    if (Send(KindErrorAction, text, error, 0, &answer) && answer > 0)
        return static_cast<int>(answer);
    return ZelvioLib::ErrorActionAbort;
}

// Builds the whole message on the task thread and sends it as a plain report. The user is given no
// choice, so the result is Abort whatever becomes of the message.
int CTransferProgressDlg::CProxyErrorHandler::ReportInsufficientSpace(const char16_t* computer, const char16_t* drive,
                                                                      std::uint64_t bytesNeeded) {
    const Base::String text =
        Base::String::Format(u"There is not enough disk space available on drive '%s' (on '%s').\n\n%s are needed.",
                             Base::String(drive), Base::String(computer), Platform::CUtil::FormatByteSize(bytesNeeded));
    Send(KindReport, text.c_str(), 0, 0, nullptr);
    return ZelvioLib::ErrorActionAbort;
}

// ---- user's side (UI thread) ----

CTransferProgressDlg::CUIErrorHandler::CUIErrorHandler(CTransferProgressDlg* dialog)
    : answers_(Base::MakeSmart<Base::Dictionary<QuestionType, Answer>>()), dialog_(dialog) {}

void CTransferProgressDlg::CUIErrorHandler::ReportError(const char16_t* text) {
    dialog_->RunBox(text, IsLinkNotice(text) ? UILib::MB_ICONINFORMATION : UILib::MB_ICONERROR, nullptr);
}

bool CTransferProgressDlg::CUIErrorHandler::IsLinkNotice(const char16_t* text) {
    // A symbolic link the user chose is passed over on purpose, and the report about it
    // ends with the sentence that says why: the user is told, nothing failed.
    const Base::String why = ZelvioLib::CSyncTexts::Get(ZelvioLib::CSyncTexts::LinksNotCopied);
    // The blank line is part of the test: "name", an empty line and the sentence make a notice,
    // but the sentence alone does not. If the sentence cannot be loaded, every report counts as an
    // error.
    return text != nullptr && !why.IsNullOrEmpty() &&
           Base::String(text).EndsWith(Base::String::Format(u"\n\n%s", why).c_str(), 0);
}

// An answer given with the check box set is kept for its question type, and later questions of
// that type return it without a box. The store belongs to this handler, which OnInitDialog
// creates, so it lasts for one dialog. A checked Cancel is remembered too.
Answer CTransferProgressDlg::CUIErrorHandler::AskQuestion(QuestionType type, const char16_t* text) {
    Answer remembered = ZelvioLib::Cancel;
    if (answers_->TryGetValue(type, remembered))
        return remembered;
    int checked = 0;
    const int id = dialog_->RunBox(text, UILib::MB_YESNOCANCEL | UILib::MB_ICONEXCLAMATION, &checked);
    // Any result other than Yes or No means Cancel, including the IDCANCEL with which
    // CancelTransfer closes an open box.
    const Answer answer = id == UILib::IDYES ? ZelvioLib::Yes : id == UILib::IDNO ? ZelvioLib::No : ZelvioLib::Cancel;
    if (checked)
        answers_->set_Item(type, answer);
    return answer;
}

// Continue skips the item and Try Again repeats it. Every other result aborts, so closing the box
// never passes over a file unnoticed.
int CTransferProgressDlg::CUIErrorHandler::AskErrorAction(const char16_t* text, int) {
    const int id = dialog_->RunBox(text, UILib::MB_CANCELTRYCONTINUE | UILib::MB_ICONWARNING, nullptr);
    if (id == UILib::IDCONTINUE)
        return ZelvioLib::ErrorActionSkip;
    if (id == UILib::IDTRYAGAIN)
        return ZelvioLib::ErrorActionRetry;
    return ZelvioLib::ErrorActionAbort;
}

int CTransferProgressDlg::CUIErrorHandler::ReportInsufficientSpace(const char16_t*, const char16_t*, std::uint64_t) {
    return ZelvioLib::ErrorActionAbort; // the proxy has turned it into ReportError
}

// ---- dialog ----

CTransferProgressDlg::CTransferProgressDlg(Base::SmartPtr<ZelvioLib::CSyncEngine::CFileOperationTask> task)
    : CStyledDialog(TemplateId), task_(std::move(task)) {
    setWindowTitle(QStringLiteral("Transfer Progress"));
    setFixedSize(420, 150);
    picture_ = new UILib::CSvgStaticImage(TransferPicture, this);
    picture_->setObjectName(UILib::ControlName(IdPicture));
    // The integer division gives a height of 36, just under the picture's 36.5.
    picture_->setGeometry(12, 12, 396, 73 / 2);
    status_ = new QLabel(QStringLiteral("Copying: ..."), this);
    status_->setObjectName(UILib::ControlName(IdStatus));
    status_->setTextFormat(Qt::PlainText); // file names are shown as they are, never as markup
    status_->setGeometry(12, 56, 396, 20);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(UILib::ControlName(IdProgress));
    progress_->setTextVisible(false);
    progress_->setGeometry(12, 80, 396, 18);
    cancel_ = new UILib::CFlatButton(this);
    cancel_->setObjectName(UILib::ControlName(UILib::IDCANCEL));
    cancel_->setText(UILib::ToQString(Platform::CUtil::LoadString(UILib::Strings::IDS_CANCEL)));
    cancel_->setGeometry(323, 110, 85, 28);
    connect(cancel_, &QAbstractButton::clicked, this, &CTransferProgressDlg::reject);
    Children.FlatButton2Id = UILib::IDCANCEL;
    // OnInitDialog asks for this dialog's window handle, which progress and proxy messages are
    // addressed to.
    UILib::CWindowHandles::Register(this);
    runBox = [](UILib::CMessageBox& box) { return box.DoModal(); };
}

CTransferProgressDlg::~CTransferProgressDlg() {
    // Never leave a thread behind that reports to this dialog.
    if (task_ && task_->IsRunning())
        task_->CancelAndWait();
}

bool CTransferProgressDlg::IsMarquee() const { return progress_->minimum() == 0 && progress_->maximum() == 0; }

// A dialog without a task counts as canceled, so the bridge ignores whatever reaches it.
bool CTransferProgressDlg::IsTaskCanceled() const { return ended_ || !task_ || task_->IsCanceled(); }

BOOL CTransferProgressDlg::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    status_->clear();
    const HWND hwnd = UILib::CWindowHandles::HandleOf(this);
    progressHandler_.AddWindow(hwnd);
    progress_->setRange(0, 0); // marquee until the task reports its range
    // The proxy gets the task's cancel event so that a cancel wakes a thread waiting for an
    // answer. Without it, CancelTransfer and the task could wait for each other.
    proxy_ = Base::MakeSmart<CProxyErrorHandler>(hwnd, task_ ? task_->GetCancelEvent() : nullptr);
    uiHandler_ = Base::MakeSmart<CUIErrorHandler>(this);
    if (task_) {
        // The error handler and the progress window must be in place before Start, as the task
        // thread may report or ask at once.
        task_->set_ErrorHandler(proxy_);
        task_->Start(&progressHandler_);
    }
    return TRUE;
}

// Qt calls reject for Escape and for closing the window, and the Cancel button is connected to it,
// so each of these stops the task before the dialog goes.
void CTransferProgressDlg::reject() { CancelTransfer(); }

void CTransferProgressDlg::CancelTransfer() {
    if (ended_)
        return;
    // Set first: from here on OnWindowMessage serves no more proxy requests, Finish does not close
    // the dialog a second time, and another cancel returns at once.
    ended_ = true;
    if (task_)
        task_->Cancel(); // also releases a question the task thread is waiting on
    // Ends the box's own modal loop, so that RunBox can return to the code that opened it.
    if (openBox_ != nullptr)
        openBox_->done(UILib::IDCANCEL);
    // The user sees at once that the cancel was heard, before the task has stopped.
    status_->setText(UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_CANCELLING)));
    progress_->setRange(0, 0);
    cancel_->setEnabled(false);
    // Painted at once, because the wait below blocks the UI thread and an ordinary update would
    // not be drawn until it is over.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (task_)
        task_->WaitForResult(nullptr);
    QApplication::restoreOverrideCursor();
    done(UILib::IDCANCEL);
}

// Shows one box and returns its button id. The check box for repeating the answer is offered only
// when checkState is given, which then receives its state.
int CTransferProgressDlg::RunBox(const char16_t* text, UINT type, int* checkState) {
    UILib::CMessageBox box(this, text, u"", type, 0);
    if (checkState != nullptr)
        box.CheckBoxText = Platform::CUtil::LoadString(Strings::IDS_REPEAT_ANSWER);
    // Points to a local object, so it is set only while the box runs and cleared straight after.
    // CancelTransfer uses it to close the box.
    openBox_ = &box;
    const int id = runBox(box);
    openBox_ = nullptr;
    if (checkState != nullptr)
        *checkState = box.CheckBoxState;
    return id;
}

LRESULT CTransferProgressDlg::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == Platform::CProgressHandler::ProgressMessage) {
        auto* info = dynamic_cast<Platform::CProgressInfo*>(message.payload.get());
        if (info != nullptr) {
            // The replay takes the record over, so the message must let go of it first; a payload
            // of another type stays owned by the message.
            message.payload.release();
            Platform::CProgressHandler::DispatchProgressMessage(&bridge_, info);
        }
        return 0;
    }
    if (message.message != ProxyMessage)
        return 0;
    auto* request = dynamic_cast<ProxyRequest*>(message.payload.get());
    // Nobody to answer once the asker has stopped waiting (its task was cancelled).
    if (request == nullptr || ended_ || (message.request && !message.request->IsPending()))
        return 0;
    // Reports return 1 because the proxy reads 0 as no answer; the other kinds return the user's
    // choice as a number.
    switch (request->kind) {
    case KindReport: uiHandler_->ReportError(TextOrNull(request->text)); return 1;
    case KindQuestion:
        return uiHandler_->AskQuestion(static_cast<QuestionType>(request->questionType), TextOrNull(request->text));
    case KindErrorAction: return uiHandler_->AskErrorAction(TextOrNull(request->text), request->error);
    default: return 1;
    }
}
