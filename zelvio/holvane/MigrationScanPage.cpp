/*
 * Starts the engine's scan on each activation and replays its progress on the UI thread until the
 * scan's end moves the wizard on. The scan reports to handler_, whose messages reach
 * OnWindowMessage and are dispatched to bridge_, which updates bar_ and status_. The loss of the
 * peer and the end of the scan can come in either order; scanEnded_ and peerLost_ record them, and
 * OnConnectionLost is called when the second of the two arrives.
 */
#include "holvane/MigrationScanPage.h"

#include "holvane/MigrationArt.h"
#include "migration/CScanAsyncTask.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

using namespace UILib;

CMigrationScanPage::CMigrationScanPage(CWizard* pWizard) : CZelvioPage(194, pWizard) {}

CMigrationScanPage::~CMigrationScanPage() {
    // The handler must not keep a handle to a window that is being destroyed.
    handler_.RemoveWindow(CWindowHandles::HandleOf(this));
}

BOOL CMigrationScanPage::OnInitDialog() {
    AddTitle(QStringLiteral("Searching for items to transfer..."));
    AddPicture(1093, MigrationArt::Scan, QRect((Width - 120) / 2, 90, 120, 100));
    bar_ = new QProgressBar(this);
    bar_->setObjectName(ControlName(ProgressId));
    bar_->setTextVisible(false);
    bar_->setRange(0, 0); // a running bar until the scan gives a range
    bar_->setGeometry(60, 220, Width - 120, 20);
    status_ = AddText(QString(), QRect(60, 250, Width - 120, 40));
    status_->setObjectName(ControlName(StatusId));
    AddHelpButton();
    AddNextButton()->hide(); // the scan's end moves on
    return CZelvioPage::OnInitDialog();
}

void CMigrationScanPage::OnActivate() {
    CZelvioPage::OnActivate();
    // Both flags are cleared before Start, so that nothing left from an earlier visit decides how
    // this scan ends.
    scanEnded_ = false;
    peerLost_ = false;
    handler_.RemoveWindow(CWindowHandles::HandleOf(this)); // one registration, however often the page shows
    handler_.AddWindow(CWindowHandles::HandleOf(this));
    CUiState* ui = CUiState::Get();
    if (ui != nullptr && !ui->get_MigrationEngine().IsNull())
        ui->get_MigrationEngine()->get_ScanTask()->Start(&handler_);
}

LRESULT CMigrationScanPage::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == Platform::CProgressHandler::ProgressMessage) {
        auto* info = dynamic_cast<Platform::CProgressInfo*>(message.payload.get());
        if (info != nullptr) {
            // The message gives up ownership only after the cast has succeeded. A payload of
            // another type stays with the message, which still counts as handled.
            message.payload.release();
            Platform::CProgressHandler::DispatchProgressMessage(&bridge_, info);
        }
        return 0;
    }
    if (message.message == WM_PEER_LOST) {
        OnPeerLost();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}

void CMigrationScanPage::OnPeerLost() {
    // Repeated loss messages count once until the next activation clears the flag.
    if (peerLost_)
        return;
    peerLost_ = true;
    if (scanEnded_)
        OnConnectionLost();
}

bool CMigrationScanPage::CScanProgress::Canceled() const {
    CUiState* ui = CUiState::Get();
    // Without an engine the scan counts as not cancelled.
    return ui != nullptr && !ui->get_MigrationEngine().IsNull() &&
           ui->get_MigrationEngine()->get_ScanTask()->IsCanceled();
}

void CMigrationScanPage::CScanProgress::Begin(int total) {
    if (Canceled())
        return;
    // A total of 40 gives a range of 0 to 40; zero or less gives 0 to 0, which QProgressBar shows
    // as a busy bar.
    page_->bar_->setRange(0, total > 0 ? total : 0);
    page_->bar_->setValue(0);
}

void CMigrationScanPage::CScanProgress::SetPosition(int position) {
    // With a maximum of 40, a position of 55 is shown as 40, since QProgressBar ignores values
    // outside its range. A busy bar has the maximum 0 and takes no position.
    if (!Canceled() && page_->bar_->maximum() > 0)
        page_->bar_->setValue(std::min(position, page_->bar_->maximum()));
}

void CMigrationScanPage::CScanProgress::SetText(const char16_t* text) {
    if (!Canceled())
        page_->status_->setText(text != nullptr ? ToQString(Base::String(text)) : QString());
}

void CMigrationScanPage::CScanProgress::Finish(int) {
    // A cancelled scan changes no flag and does not move the wizard.
    if (Canceled())
        return;
    page_->scanEnded_ = true;
    // The scan failed or was cut short because the other PC is gone: that is told.
    if (page_->peerLost_) {
        page_->OnConnectionLost();
        return;
    }
    // A failed scan still goes on: the selection page shows what there is.
    page_->GetWizard()->SetActivePageByName(u"Migration Selection");
}
