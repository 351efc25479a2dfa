/*
 * Shows how far the worker is and turns its end into the window's end. The worker touches no
 * widget: its reports arrive as posted events, which event applies on the window's thread. Cancel
 * and Esc go through reject, which only sets the shared cancel event, so the window then lives
 * until the Finish event reaches OnFinish. The close box ends it at once, with result still -1.
 */
#include "ProgressDialog.h"

#include "platform/Util.h"
#include "updater/ExitCodes.h"
#include "updater/UpdaterTexts.h"
#include "UpdateProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Updater {
namespace {

QString Text(UINT id) { return QString::fromStdString(Platform::CUtil::LoadString(id).ToUtf8()); }

} // namespace

CProgressDialog::CProgressDialog(Base::SmartPtr<Platform::CEvent> cancelEvent, const Base::String& failure)
    : cancelEvent(std::move(cancelEvent)), failure(failure) {
    setWindowTitle(Text(IDS_UPDATER_TITLE));
    setObjectName("129");
    setModal(true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);
    status = new QLabel(Text(IDS_INITIALIZING), this);
    status->setObjectName("1002");
    status->setAlignment(Qt::AlignCenter);
    bar = new QProgressBar(this);
    bar->setObjectName("1001");
    bar->setTextVisible(false);
    // Qt shows a busy bar for a range of 0 to 0; 0 to 1 at 0 gives an empty one until a Range
    // event brings the total.
    bar->setRange(0, 1);
    bar->setValue(0);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName("2");
    connect(cancelButton, &QPushButton::clicked, this, &CProgressDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(status);
    layout->addWidget(bar);
    layout->addWidget(cancelButton, 0, Qt::AlignHCenter);
    setFixedWidth(360);
}

void CProgressDialog::reject() {
    // The worker notices and finishes; the window waits for that.
    if (cancelEvent) cancelEvent->Set();
    cancelButton->setEnabled(false);
}

bool CProgressDialog::event(QEvent* e) {
    // QDialog's own handling of a close calls reject, which here leaves the window open, so the
    // close is taken before it gets there.
    if (e->type() == QEvent::Close && result < 0) {
        // The close box ends the window now; the entry point stops the worker.
        done(QDialog::Rejected);
        return true;
    }
    if (e->type() != CUpdateProgressEvent::EventType) return QDialog::event(e);
    auto* progress = static_cast<CUpdateProgressEvent*>(e);
    switch (progress->kind) {
    case CUpdateProgressEvent::Kind::Range: bar->setRange(0, progress->value); break;
    case CUpdateProgressEvent::Kind::Position: bar->setValue(progress->value); break;
    case CUpdateProgressEvent::Kind::Text: status->setText(progress->text); break;
    case CUpdateProgressEvent::Kind::Finish: OnFinish(progress->value); break;
    }
    return true;
}

void CProgressDialog::OnFinish(int code) {
    // Set before a message box runs its own event loop: from now on a close event goes to QDialog.
    result = code;
    if (code == DownloadFailed) QMessageBox::critical(this, Text(IDS_UPDATER_TITLE), Text(IDS_DOWNLOAD_ERROR));
    if (code == InstallFailed) QMessageBox::critical(this, Text(IDS_UPDATER_TITLE), Text(IDS_INSTALL_ERROR));
    // Work fills the string behind this reference before it calls Finish, so it is complete by
    // now.
    if (code == NoTemporaryFile)
        QMessageBox::critical(this, Text(IDS_UPDATER_TITLE), QString::fromStdString(failure.ToUtf8()));
    done(QDialog::Accepted);
}

} // namespace Updater
