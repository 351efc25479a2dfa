/*
 * Shows how a run ended and lets the user leave the wizard. OnInitDialog builds the page with
 * default texts and zero counts; OnActivate then reads the result and report from the engine,
 * replaces the texts and disconnects the two computers. The wording comes from texts_, so a page
 * built through the second constructor can supply its own, with or without a received line.
 * report_ is kept after activation because OpenSharePage needs it when the user leaves.
 */
#include "holvane/FinishedPage.h"

#include "holvane/HolvaneStrings.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "uilib/Wizard.h"
#include "zelvio/UiState.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

using namespace UILib;
using namespace Holvane::Strings;
using ZelvioLib::SyncResult;

namespace {

const char16_t* const WarningPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
    u"<path fill='#f2c200' stroke='#a07800' d='M8 1l7 14H1z'/><path fill='#000' d='M7 5h2v5H7zm0 6h2v2H7z'/></svg>";
const char16_t* const SentPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
    u"<path fill='#2f7bd6' d='M1 6h8V2l6 6-6 6v-4H1z'/></svg>";
const char16_t* const ReceivedPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
    u"<path fill='#3aa457' d='M15 6H7V2L1 8l6 6v-4h8z'/></svg>";

QString Text(UINT id) { return ToQString(Platform::CUtil::LoadString(id)); }

} // namespace

CFinishedPage::CFinishedPage(CWizard* pWizard)
    : CFinishedPage(Texts{TemplateId, IDS_SYNC_SUCCESS, IDS_FILES_SENT, true, IDS_CONNECTION_LOST,
                          IDS_CONNECTION_LOST_NETWORK, u"sync"}, pWizard) {}

CFinishedPage::CFinishedPage(const Texts& texts, CWizard* pWizard)
    : CZelvioPage(texts.templateId, pWizard), texts_(texts) {}

CFinishedPage::Outcome CFinishedPage::OutcomeOf(SyncResult result, const ZelvioLib::CSyncReport* report) {
    const bool finished = result == SyncResult::Success || result == SyncResult::SuccessWithFailures;
    // Conflicts left open take precedence over the plain result. Success with 2 conflicts left and
    // no failures gives the conflicts message; with 1 failed send it gives the errors message.
    // Both show the warning sign.
    if (finished && report != nullptr && report->ConflictsLeft > 0) {
        const bool failures = report->SendFailures + report->ReceiveFailures > 0;
        return {IDS_FINISHED_TITLE, failures ? IDS_FINISHED_WITH_ERRORS : IDS_FINISHED_CONFLICTS_LEFT, true};
    }
    switch (result) {
    case SyncResult::Success:
    case SyncResult::NotEnoughSpace: return {0, 0, false};
    case SyncResult::SuccessWithFailures: return {IDS_FINISHED_TITLE, IDS_FINISHED_WITH_ERRORS, true};
    case SyncResult::ConnectionLost: return {IDS_CONNECTION_LOST_TITLE, IDS_CONNECTION_LOST_MESSAGE, false};
    // This also covers InternalError, which ReadRun reports when the engine has no synchronize
    // task.
    default: return {IDS_SYNC_FAILED_TITLE, IDS_SYNC_FAILED_MESSAGE, false};
    }
}

// The size is added only when files were counted: 3 files give the count followed by a size in
// brackets, while 0 files give the count alone.
Base::String CFinishedPage::CountLine(UINT format, std::uint32_t files, std::uint64_t bytes) {
    const Base::String size =
        files != 0 ? Base::String::Format(u" (%s)", Platform::CUtil::FormatByteSize(bytes)) : Base::String(u"");
    return Base::String::Format(Platform::CUtil::LoadString(format), static_cast<int>(files), size);
}

// Gives text only for a run whose report says the connection was lost. If the remaining copies
// were not counted, it says that nothing was copied; if they were counted and none remain, it
// stays empty; otherwise it names their number and size.
Base::String CFinishedPage::NotDoneLine(const ZelvioLib::CSyncReport* report) {
    if (report == nullptr || !report->ConnectionLost)
        return Base::String();
    const ZelvioLib::CopiesLeft& left = report->NotCopied;
    if (!left.counted)
        return Platform::CUtil::LoadString(IDS_LOST_NOTHING_COPIED);
    if (left.files == 0)
        return Base::String();
    return Base::String::Format(Platform::CUtil::LoadString(IDS_LOST_STILL_TO_COPY),
                                ZelvioLib::CSyncLog::CountOfFiles(left.files, left.bytes));
}

BOOL CFinishedPage::OnInitDialog() {
    title_ = AddTitle(Text(IDS_FINISHED_TITLE));
    warning_ = AddPicture(WarningId, WarningPicture, QRect(24, 92, 16, 16));
    // Hidden until OnActivate knows whether the outcome calls for a warning.
    warning_->hide();
    // Down to the count lines: room for a message and what a lost link left undone.
    message_ = AddText(Text(texts_.success), QRect(48, 88, Width - 72, 74));
    message_->setObjectName(ControlName(MessageId));
    AddPicture(SentPictureId, SentPicture, QRect(48, 168, 16, 16));
    // The zero counts stand in until a report arrives, and they remain if there is none.
    sent_ = AddText(ToQString(CountLine(texts_.sentFormat, 0, 0)), QRect(72, 166, Width - 96, 22));
    sent_->setObjectName(ControlName(SentId));
    if (texts_.received) {
        AddPicture(ReceivedPictureId, ReceivedPicture, QRect(48, 196, 16, 16));
        received_ = AddText(ToQString(CountLine(IDS_FILES_RECEIVED, 0, 0)), QRect(72, 194, Width - 96, 22));
        received_->setObjectName(ControlName(ReceivedId));
    }
    auto* viewLog = new CHtmlButton(this);
    viewLog->setObjectName(ControlName(ViewLogId));
    viewLog->setText(Text(IDS_VIEW_LOG));
    viewLog->setGeometry(48, 232, 120, 22);
    // Stays hidden unless the report names a log file.
    viewLog->hide();
    connect(viewLog, &QAbstractButton::clicked, this, [this] { OnViewLog(); });
    viewLog_ = viewLog;
    Children.LinkId = ViewLogId;
    AddNextButton(Text(IDS_EXIT));
    return CZelvioPage::OnInitDialog();
}

// False means there is no engine to ask, and OnActivate then leaves the page as built. A missing
// task still returns true, with InternalError and a null report, so that the page shows a failure.
bool CFinishedPage::ReadRun(SyncResult& result, Base::SmartPtr<ZelvioLib::CSyncReport>& report) {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr || ui->get_SyncEngine().IsNull())
        return false;
    Base::SmartPtr<ZelvioLib::CSyncEngine::CSynchronizeAsyncTask> task = ui->get_SyncEngine()->get_SynchronizeTask();
    result = task.IsNull() ? SyncResult::InternalError : task->get_SyncResult();
    report = task.IsNull() ? nullptr : task->get_Report();
    return true;
}

Base::String CFinishedPage::LogPath() {
    CUiState* ui = CUiState::Get();
    return ui == nullptr || ui->get_SyncEngine().IsNull() ? Base::String() : ui->get_SyncEngine()->get_LogPath();
}

void CFinishedPage::OnActivate() {
    CUiState* ui = CUiState::Get();
    SyncResult result = SyncResult::InternalError;
    if (ui == nullptr || !ReadRun(result, report_))
        return;
    const Outcome outcome = OutcomeFor(result, report_.get());
    // A title or message of 0 means that the text set by OnInitDialog stays.
    if (outcome.title != 0)
        title_->setText(Text(outcome.title));
    // The message must be in place before the note on a lost link, which is appended to whatever
    // the label holds by then.
    if (outcome.message != 0)
        message_->setText(Text(outcome.message));
    // A run the lost link cut says below its message what it left undone.
    if (const Base::String notDone = NotDoneLine(report_.get()); !notDone.IsNullOrEmpty())
        message_->setText(message_->text() + QLatin1Char('\n') + ToQString(notDone));
    warning_->setVisible(outcome.warning);
    if (!report_.IsNull()) {
        sent_->setText(ToQString(CountLine(texts_.sentFormat, report_->SendSuccesses, report_->SentBytes)));
        // The received label exists only on pages whose texts ask for it.
        if (received_ != nullptr)
            received_->setText(
                ToQString(CountLine(IDS_FILES_RECEIVED, report_->ReceiveSuccesses, report_->ReceivedBytes)));
        viewLog_->setVisible(!report_->LogPath.IsNullOrEmpty());
    }
    // After a run the two PCs part.
    ui->RemoteCancel();
    ui->Disconnect();
    // The notice waits for the user, so it comes last, when the page already shows its final texts
    // and the link is closed.
    if (result == SyncResult::ConnectionLost)
        AfxMessageBox(CUiState::TextForLink(texts_.lostNotice, texts_.lostNoticeNetwork), MB_ICONEXCLAMATION);
}

void CFinishedPage::OpenSharePage() {
    CUiState* ui = CUiState::Get();
    // The share page needs a report and the user's setting; without either, leaving the page opens
    // nothing.
    if (report_.IsNull() || ui == nullptr || ui->get_GeneralSettings().IsNull() ||
        !ui->get_GeneralSettings()->OpenSharePage)
        return;
    // Strict parsing makes a malformed address invalid instead of letting Qt repair it into a
    // different one.
    QDesktopServices::openUrl(QUrl(ToQString(report_->GetShareUrl(texts_.shareType)), QUrl::StrictMode));
}

// Closing the window opens the share page just as the Exit button does, and TRUE lets the close go
// ahead.
BOOL CFinishedPage::QueryClose() {
    OpenSharePage();
    return TRUE;
}

void CFinishedPage::OnNext() {
    OpenSharePage();
    GetWizard()->Finish();
}

void CFinishedPage::OnViewLog() {
    const Base::String path = LogPath();
    // A missing log path and a failure to open the file end in the same error message. The path
    // check comes first, so an empty path is not handed to the desktop.
    if (path.IsNullOrEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path))))
        AfxMessageBox(IDS_LOG_OPEN_ERROR, MB_OK);
}
