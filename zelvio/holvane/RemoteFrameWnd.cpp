/*
 * Hosts the view of the remote client in a top-level window with a menu and a floating button for
 * leaving full screen. The constructor builds the widgets and registers the window with
 * CWindowHandles; after that, control arrives through menu actions, the close event and
 * OnWindowMessage. The window is left either through OnBackToTools, which hands the main-window
 * role to parent_ and closes without a question, or through OnExit and OnConnectionLost, which
 * post a quit message. The flag returning_ tells closeEvent which of these is under way.
 */
#include "holvane/RemoteFrameWnd.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/ProgramIcon.h"
#include "holvane/WaitCursor.h"
#include "base/CLog.h"
#include "base/Exception.h"
#include "uilib/ControlName.h"
#include "uilib/HelpNotice.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/WindowHandles.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>

using namespace UILib;

namespace {

constexpr unsigned PageLogLevel = 512;

} // namespace

CRemoteFrameWnd::CRemoteFrameWnd(Base::SmartPtr<RemoteDisplay::CRemoteClientBase> remoteClient)
    : client_(remoteClient), view_(nullptr) {
    // Checked before any widget is made, so a null client leaves nothing half built.
    if (remoteClient.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument remoteClient is NULL");
    // The window deletes itself once a close is accepted, so it must be created with new and not
    // be used by its creator after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Remote Connection"));
    setWindowIcon(ProgramIcon());
    view_ = new RemoteDisplay::CRemoteView(client_, this);
    view_->setObjectName(ControlName(ViewId));
    view_->scalingMode = 1;
    setCentralWidget(view_);
    CreateMenu();
    fullScreenBar_ = new QToolButton(this);
    fullScreenBar_->setText(QStringLiteral("Full Screen"));
    fullScreenBar_->setCheckable(true);
    fullScreenBar_->setGeometry(2, 2, 110, 50);
    fullScreenBar_->hide();
    connect(fullScreenBar_, &QToolButton::clicked, this, [this] { OnFullScreen(); });
    CWindowHandles::Register(this);
    // Three quarters of the screen, in its middle.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On an available area of 1920 x 1040 at the origin the window becomes 1440 x 780. The
        // centres are then (959, 519) and (719, 389), which puts its corner at (240, 130).
        const QRect area = screen->availableGeometry();
        resize(area.size() * 3 / 4);
        move(area.center() - rect().center());
    }
    view_->setFocus();
}

CRemoteFrameWnd::~CRemoteFrameWnd() = default;

void CRemoteFrameWnd::CreateMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* back = file->addAction(QStringLiteral("&Back To Tools"), this, [this] { OnBackToTools(); });
    back->setObjectName(ControlName(BackToToolsId));
    QAction* exit = file->addAction(QStringLiteral("E&xit"), this, [this] { OnExit(); });
    exit->setObjectName(ControlName(ExitId));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* full = view->addAction(QStringLiteral("F&ull Screen"), this, [this] { OnFullScreen(); });
    full->setObjectName(ControlName(FullScreenId));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* contents = help->addAction(QStringLiteral("&Contents"), this, [this] { CHelpNotice::Show(this); });
    contents->setObjectName(ControlName(HelpContentsId));
}

void CRemoteFrameWnd::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The button lies over the central view outside the layout, so it is put back on top after
    // each resize.
    fullScreenBar_->raise();
}

// Toggles full screen for the menu item and the floating button alike. The menu bar is hidden in
// full screen, so the button takes its place as the visible way back.
void CRemoteFrameWnd::OnFullScreen() {
    // Kept here: without a window manager the window's own state never says full screen.
    fullScreen_ = !fullScreen_;
    if (!fullScreen_) {
        showNormal();
        // Where no window manager put the window on the whole screen, it goes back itself.
        if (!normalGeometry_.isNull())
            setGeometry(normalGeometry_);
        menuBar()->show();
        fullScreenBar_->hide();
    } else {
        // Taken before the menu bar goes and the window grows; later it would record the
        // full-screen rectangle, and leaving full screen would restore that.
        normalGeometry_ = geometry();
        menuBar()->hide();
        showFullScreen();
        if (const QScreen* screen = this->screen())
            setGeometry(screen->geometry());
        // Set explicitly because the menu item can also enter full screen, and then no click has
        // checked the button.
        fullScreenBar_->setChecked(true);
        fullScreenBar_->show();
        fullScreenBar_->raise();
    }
    view_->setFocus();
}

// Does nothing without a parent window, also when that window has been destroyed, since the
// QPointer is then null. The steps that need a CUiState are skipped when there is none, but the
// client is still closed and the parent shown.
void CRemoteFrameWnd::OnBackToTools() {
    if (parent_.isNull())
        return;
    CUiState* ui = CUiState::Get();
    if (ui != nullptr)
        ui->RemoteAdjustSystemSettings(0);
    client_->Close();
    if (ui != nullptr)
        ui->get_Windows().set_MainWindow(CWindowHandles::HandleOf(parent_));
    parent_->show();
    // Must be set before close(), which runs closeEvent synchronously; otherwise the user would be
    // asked whether to quit. Qt defers the deletion to the event loop, so the members used below
    // are still valid.
    returning_ = true;
    close();
    parent_->activateWindow();
    parent_ = nullptr;
    Base::CLog::Instance().Write(PageLogLevel, u"%s", u"Leaving Remote Screen");
    if (ui != nullptr)
        ui->RemoteTransferInProgress(1);
}

// Runs straight from the Exit menu item, and from closeEvent after the user has agreed. The window
// is not closed here; the posted quit message ends the message loop.
void CRemoteFrameWnd::OnExit() {
    CWaitCursor wait;
    if (CUiState* ui = CUiState::Get())
        ui->RemoteCancel();
    PostQuitMessage(0);
}

void CRemoteFrameWnd::closeEvent(QCloseEvent* event) {
    if (returning_) {
        event->accept();
        return;
    }
    if (AfxMessageBox(Holvane::Strings::IDS_QUERY_CLOSE, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        event->ignore();
        return;
    }
    OnExit();
    event->accept();
}

LRESULT CRemoteFrameWnd::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == WM_PEER_LOST)
        OnConnectionLost();
    return 0;
}

// Disconnects before the message box, which blocks until it is answered, and posts the quit
// message after it, so the user can read the reason before the program ends.
void CRemoteFrameWnd::OnConnectionLost() {
    if (CUiState* ui = CUiState::Get())
        ui->Disconnect();
    AfxMessageBox(CUiState::TextForLink(Holvane::Strings::IDS_CONNECTION_LOST,
                                        Holvane::Strings::IDS_CONNECTION_LOST_NETWORK),
                  MB_ICONEXCLAMATION);
    CWaitCursor wait;
    PostQuitMessage(0);
}
