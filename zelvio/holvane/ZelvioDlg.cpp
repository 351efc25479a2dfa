/*
 * Builds the main window around a wizard and links it to the shared UI state. The constructor
 * records the window's handle, OnInitDialog adds the pages and starts the update check, and the
 * destructor withdraws the handles again. Notices arrive in OnWindowMessage and are posted on to
 * whichever page is active. A user's close goes through closeEvent, where the page is asked before
 * the wizard finishes and the peer is told.
 */
#include "holvane/ZelvioDlg.h"

#include "holvane/AboutDlg.h"
#include "holvane/ConnectPage.h"
#include "holvane/FinishedPage.h"
#include "holvane/IntroPage.h"
#include "holvane/MigrationFinishedPage.h"
#include "holvane/MigrationOldNewPage.h"
#include "holvane/MigrationProgressPage.h"
#include "holvane/MigrationScanPage.h"
#include "holvane/MigrationSelectionPage.h"
#include "holvane/NowConnectedPage.h"
#include "holvane/ProgramIcon.h"
#include "holvane/ProgressPage.h"
#include "holvane/SelectionPage.h"
#include "holvane/SetupOtherPCPage.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/ToolsPage.h"
#include "platform/CheckForUpdatesTask.h"
#include "platform/Util.h"
#include "platform/WindowMessages.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>

#include <memory>

using namespace UILib;

CZelvioDlg::CZelvioDlg() : CStyledDialog(102), wizard_(new CWizard(this)) {
    setWindowTitle(QStringLiteral("Quolvex"));
    setFixedSize(CZelvioPage::Width, CZelvioPage::Height);
    wizard_->setObjectName(ControlName(WizardId));
    wizard_->setGeometry(rect());
    // This handle is how other code finds the window: CZelvioApp::BringMainWindowToFront turns it
    // back into the widget.
    const HWND self = CWindowHandles::Register(this);
    if (CUiState* ui = CUiState::Get())
        ui->get_Windows().set_MainWindow(self);
}

// Qt deletes the child wizard after this body, so the shared state drops its references first. The
// wizard pointer is cleared only if it is still this one.
CZelvioDlg::~CZelvioDlg() {
    if (CUiState* ui = CUiState::Get()) {
        ui->get_Windows().set_ActivePageWindow(0);
        ui->get_Windows().set_MainWindow(0);
        if (ui->get_Wizard() == wizard_)
            ui->set_Wizard(nullptr);
    }
}

BOOL CZelvioDlg::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    setWindowIcon(ProgramIcon());
    CUiState* ui = CUiState::Get();
    if (ui != nullptr)
        ui->set_Wizard(wizard_);
    // The order fixes the page indexes, from 0 here to 12 for the last, and CZelvioPage::OnNext
    // moves by adding one. Inserting a page shifts those after it.
    wizard_->AddPage(new CIntroPage(wizard_));
    wizard_->AddPage(new CSetupOtherPCPage(wizard_));
    wizard_->AddPage(new CConnectPage(wizard_));
    wizard_->AddPage(new CToolsPage(wizard_));
    wizard_->AddPage(new CNowConnectedPage(wizard_));
    wizard_->AddPage(new CSelectionPage(wizard_));
    wizard_->AddPage(new CProgressPage(wizard_));
    wizard_->AddPage(new CFinishedPage(wizard_));
    wizard_->AddPage(new COldNewPage(wizard_));
    wizard_->AddPage(new CMigrationScanPage(wizard_));
    wizard_->AddPage(new CMigrationSelectionPage(wizard_));
    wizard_->AddPage(new CMigrationProgressPage(wizard_));
    wizard_->AddPage(new CMigrationFinishedPage(wizard_));
    wizard_->SetActivePage(0);
    // Started after the first page is active, so that a notice from the task finds a page to go
    // to.
    if (ui != nullptr && !ui->get_UpdateTask().IsNull()) {
        ui->get_UpdateTask()->WindowHandle = CWindowHandles::HandleOf(this);
        ui->get_UpdateTask()->Start(nullptr);
    }
    return TRUE;
}

LRESULT CZelvioDlg::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case Platform::CCheckForUpdatesTask::UpdateMessage:
    case WM_PEER_CONNECTED:
    case WM_PEER_LOST:
        // Posting lets this handler return before the page reacts. Both parameters are sent as 0,
        // so the page learns just which event happened; without an active page the notice is
        // dropped.
        if (const HWND page = wizard_->GetActivePageWindow())
            Platform::PostMessage(page, message.message, 0, 0);
        return 0;
    case WM_SYSCOMMAND: OnSystemCommand(message.wParam); return 0;
    default: return 0;
    }
}

void CZelvioDlg::closeEvent(QCloseEvent* event) {
    // Ignoring the event first means that a page's refusal simply leaves the window open.
    event->ignore(); // the wizard ends the dialog itself
    CWizardPage* page = wizard_->GetActivePage();
    if (page != nullptr && !page->QueryClose())
        return;
    wizard_->Finish();
    if (CUiState* ui = CUiState::Get())
        ui->RemoteCancel();
}

QMenu* CZelvioDlg::CreateWindowMenu() {
    const Base::String about = Platform::CUtil::LoadString(Holvane::Strings::IDS_ABOUTBOX);
    if (about.IsNullOrEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    QObject::connect(menu->addAction(ToQString(about)), &QAction::triggered, this, [this] { ShowAbout(); });
    return menu;
}

// The viewer of this PC's screen has the window step aside while it looks, and come
// back after; the About command is the window menu's.
void CZelvioDlg::OnSystemCommand(WPARAM command) {
    // Windows reserves the low four bits of a system command, so they are masked off: 0xF023
    // becomes 0xF020, SC_MINIMIZE. AboutCommand, 0x10, has those bits clear and passes unchanged.
    switch (command & 0xFFF0) {
    case AboutCommand: ShowAbout(); break;
    case SC_MINIMIZE: showMinimized(); break;
    case SC_RESTORE: showNormal(); break;
    default: break;
    }
}

void CZelvioDlg::ShowAbout() {
    CAboutDlg about(windowIcon());
    about.exec();
}

// Qt windows have no system menu to add "About" to; the window's own menu stands in.
void CZelvioDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is also a child of the dialog; deleting it here keeps menus from piling up with
    // each right click.
    std::unique_ptr<QMenu> menu(CreateWindowMenu());
    if (menu != nullptr)
        menu->exec(event->globalPos());
}
