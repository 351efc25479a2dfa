/*
 * Runs a long task behind a progress bar and moves the wizard when it ends; derived pages put in
 * another task through the virtual hooks. OnActivate starts the task with handler_, whose messages
 * reach OnWindowMessage and are replayed on transfer_, which drives bar_ and status_. Conflict
 * questions arrive as messages too, and the answer goes back to the task through the request that
 * came with them. OnCancel stops the task and cuts the connection if it does not end within
 * kCancelGrace.
 */
#include "holvane/ProgressPage.h"

#include "holvane/ConflictDialog.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/UiConflictResolver.h"
#include "platform/ProgressInfo.h"
#include "platform/WindowMessages.h"
#include "platform/WindowRequest.h"
#include "uilib/ControlName.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "uilib/WindowHandles.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <thread>

using namespace UILib;
using namespace Holvane::Strings;
using CSynchronizeAsyncTask = ZelvioLib::CSyncEngine::CSynchronizeAsyncTask;

namespace {

Base::SmartPtr<CSynchronizeAsyncTask> SyncTask() {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr || ui->get_SyncEngine().IsNull())
        return nullptr;
    return ui->get_SyncEngine()->get_SynchronizeTask();
}

// Two sheets of paper with arrows between them, 48 by 48.
const char16_t* const SyncPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    u"<rect x='4' y='8' width='16' height='22' fill='#fff' stroke='#567'/>"
    u"<rect x='28' y='18' width='16' height='22' fill='#fff' stroke='#567'/>"
    u"<path fill='#2f7bd6' d='M21 14h6v-3l5 5-5 5v-3h-6z'/>"
    u"<path fill='#3aa457' d='M27 34h-6v3l-5-5 5-5v3h6z'/></svg>";

} // namespace

CProgressPage::CProgressPage(CWizard* pWizard)
    : CProgressPage(TemplateId, QStringLiteral("Synchronizing Data..."), IDS_QUERY_CANCEL_SYNC, pWizard) {}

CProgressPage::CProgressPage(UINT templateId, const QString& title, UINT cancelQuestion, CWizard* pWizard)
    : CZelvioPage(templateId, pWizard), title_(title), cancelQuestion_(cancelQuestion),
      transfer_(new CTransferProgress(this)), handler_(new Platform::CProgressHandler()) {}

CProgressPage::~CProgressPage() { handler_->RemoveWindow(CWindowHandles::HandleOf(this)); }

BOOL CProgressPage::OnInitDialog() {
    AddTitle(title_);
    AddPicture(PictureId, SyncPicture, QRect(24, 90, 48, 48));
    status_ = AddText(QString(), QRect(90, 96, Width - 114, 40));
    status_->setObjectName(ControlName(StatusId));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(ControlName(BarId));
    bar_->setGeometry(90, 150, Width - 114, 22);
    bar_->setTextVisible(false);
    bar_->setRange(0, 0); // running without a known end until the task begins counting
    AddNextButton()->hide();
    AddHelpButton();
    const BOOL result = CZelvioPage::OnInitDialog();
    // The window is registered here and taken off in the destructor, so OnActivate only has to
    // start the task.
    handler_->AddWindow(CWindowHandles::HandleOf(this));
    return result;
}

void CProgressPage::OnActivate() { StartTask(handler_.get()); }

Base::SmartPtr<Platform::CAsyncTask> CProgressPage::CurrentTask() { return SyncTask(); }

void CProgressPage::StartTask(Platform::CProgressHandler* handler) {
    CUiState* ui = CUiState::Get();
    Base::SmartPtr<CSynchronizeAsyncTask> task = SyncTask();
    if (ui == nullptr || task.IsNull())
        return;
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = ui->get_SyncEngine();
    // The resolver gets this window, where its questions are shown, and the task they belong to.
    // Both settings come before Start, since the run may use them right away.
    engine->set_ConflictResolver(new CUiConflictResolver(CWindowHandles::HandleOf(this), task));
    engine->set_LogPath(ui->GetLogFilePath(u"Sync"));
    task->Start(handler);
}

Base::String CProgressPage::DiskShortageMessage(int result) {
    Base::SmartPtr<CSynchronizeAsyncTask> task = SyncTask();
    // Finish takes a non-empty text as the sign to step back, so the text is given only for result
    // 0 together with NotEnoughSpace.
    if (result != 0 || task.IsNull() || task->get_SyncResult() != ZelvioLib::SyncResult::NotEnoughSpace)
        return Base::String();
    return task->get_Message();
}

BOOL CProgressPage::QueryClose() { return AfxMessageBox(cancelQuestion_, MB_YESNO | MB_ICONQUESTION) == IDYES; }

// Blocks the UI thread until the task is over: it asks the task to stop, gives it the grace time,
// cuts the connection if it still runs, and then waits for it.
void CProgressPage::OnCancel() {
    Base::SmartPtr<Platform::CAsyncTask> task = CurrentTask();
    if (task.IsNull())
        return;
    // A question the task has open is abandoned by the cancel, so this wait ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    task->Cancel();
    if (!EndsWithin(*task, kCancelGrace)) {
        // The run waits for a peer that does not answer (a pulled cable, a stopped
        // PC): rather than wait out the lost-peer time, the connection ends here as a
        // lost one would, which fails the calls the run waits for. The peer is told
        // first, in case it is only slow.
        if (CUiState* ui = CUiState::Get()) {
            ui->RemoteCancel();
            ui->Disconnect();
        }
    }
    // This wait has to follow the disconnect, as a task stuck on a silent peer would otherwise
    // hold the page here.
    task->CancelAndWait();
    QApplication::restoreOverrideCursor();
}

// Polls so that the wait can run out, and returns true once the task has stopped. The task is
// looked at before the clock, so one that is already over gives true even with a grace of 0. With
// a grace of 50 ms and steps of 20 ms, a task that keeps running is checked at about 0, 20, 40 and
// 60 ms, and the last check gives false. The steady clock keeps changes of the system time out of
// it.
bool CProgressPage::EndsWithin(Platform::CAsyncTask& task, std::chrono::milliseconds grace) {
    const auto until = std::chrono::steady_clock::now() + grace;
    while (task.IsRunning()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

LRESULT CProgressPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case Platform::CProgressHandler::ProgressMessage:
        if (auto* info = dynamic_cast<Platform::CProgressInfo*>(message.payload.get())) {
            // The dispatcher is handed a raw pointer, so the message lets go of the payload first;
            // other payloads stay with the message.
            message.payload.release();
            Platform::CProgressHandler::DispatchProgressMessage(transfer_.get(), info);
        }
        return 0;
    case WM_PEER_CANCELLED:
        // The dialog's own answer decides while it is open.
        if (!conflictDialogOpen_)
            GetWizard()->Finish();
        return 0;
    case CConflictRequest::Message: OnConflictQuestion(message); return 0;
    // Posted by OnConflictQuestion after a rejected dialog: the wizard finishes here and the peer
    // is told of the cancel.
    case CancelTransferMessage:
        GetWizard()->Finish();
        if (CUiState* ui = CUiState::Get())
            ui->RemoteCancel();
        return 0;
    case WM_PEER_LOST: return 0; // the task ends with "connection lost" and says so
    default: return CZelvioPage::OnWindowMessage(message);
    }
}

void CProgressPage::OnConflictQuestion(Platform::CWindowMessage& message) {
    auto* request = dynamic_cast<CConflictRequest*>(message.payload.get());
    if (request == nullptr || message.request.IsNull() || !message.request->IsPending())
        return; // the task stopped waiting (cancelled): nobody to answer
    CConflictDialog dialog(this);
    dialog.LeftItem = request->leftItem;
    dialog.RightItem = request->rightItem;
    dialog.LeftFolder = request->leftFolder;
    dialog.RightFolder = request->rightFolder;
    PrepareConflictDialog(dialog);
    // exec() runs a nested message loop, so further window messages reach this page while this
    // method is still on the stack. The flag keeps WM_PEER_CANCELLED from finishing the wizard
    // during that time.
    conflictDialogOpen_ = 1;
    const int result = dialog.exec();
    conflictDialogOpen_ = 0;
    if (result == QDialog::Accepted) {
        // The answer and the repeat choice travel back to the waiting task as one encoded value.
        message.request->Answer(CConflictRequest::Encode(dialog.Answer, dialog.Repeat));
        return;
    }
    // The waiting task is let go first. The cancel is posted and not run here, so that this method
    // and its dialog have returned before the wizard finishes.
    message.request->Abandon();
    Platform::PostMessage(CWindowHandles::HandleOf(this), CancelTransferMessage, 0, 0);
}

bool CProgressPage::CTransferProgress::Canceled() const {
    // Progress messages queued before a cancel can still arrive after it. This check drops them,
    // so that they move neither the bar nor the wizard. A missing task counts as cancelled.
    Base::SmartPtr<Platform::CAsyncTask> task = page_->CurrentTask();
    return task.IsNull() || task->IsCanceled();
}

void CProgressPage::CTransferProgress::Begin(int total) {
    // A total of 200 gives a scale from 0 to 200, while 0 leaves the bar running without a known
    // end.
    if (!Canceled())
        page_->bar_->setRange(0, total);
}

void CProgressPage::CTransferProgress::SetPosition(int position) {
    if (!Canceled())
        page_->bar_->setValue(position);
}

void CProgressPage::CTransferProgress::SetText(const char16_t* text) {
    if (!Canceled())
        page_->status_->setText(ToQString(text));
}

void CProgressPage::CTransferProgress::Finish(int result) {
    if (Canceled())
        return;
    CWizard* wizard = page_->GetWizard();
    const Base::String message = page_->DiskShortageMessage(result);
    // The target is relative to this page: from index 4, a disk shortage leads back to 3 and
    // another end, failed or not, on to 5. The order of the wizard's pages therefore matters, as
    // the page before this one must be where the selection can be changed. The page is switched
    // before the box opens, so the message is read over the page it concerns.
    if (!message.IsNullOrEmpty()) {
        wizard->SetActivePage(wizard->GetActiveIndex() - 1);
        AfxMessageBox(message, MB_OK);
        return;
    }
    wizard->SetActivePage(wizard->GetActiveIndex() + 1);
}
