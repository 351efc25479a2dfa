#include "holvane/ToolsPage.h"

#include "holvane/AboutDlg.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/ProgramIcon.h"
#include "holvane/RemoteFrameWnd.h"
#include "holvane/ToolsArt.h"
#include "holvane/WaitCursor.h"
#include "base/CLog.h"
#include "filebrowser/CDragDropFrame.h"
#include "platform/Util.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/DrawTextFormat.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/WindowHandles.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"

#include <QGuiApplication>
#include <QScreen>

using namespace UILib;

namespace {

constexpr unsigned MessageLogLevel = 1;
constexpr int ToolHeight = 64;
constexpr int ToolGap = 4;

} // namespace

CToolsPage::CToolsPage(CWizard* pWizard) : CZelvioPage(185, pWizard) {}

// The tool windows outlive the page only until the program ends.
CToolsPage::~CToolsPage() {
    delete remoteFrame_.data();
    delete fileBrowser_.data();
}

CRemoteFrameWnd* CToolsPage::GetRemoteFrame() const { return remoteFrame_.data(); }

CDragDropFrame* CToolsPage::GetFileBrowser() const { return fileBrowser_.data(); }

BOOL CToolsPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select how you want to transfer data"));
    AddText(QStringLiteral("You can start any of these tools from either computer"), QRect(24, 62, Width - 48, 22));
    const int top = 92;
    AddTool(SyncId, QStringLiteral("Sync Files (Recommended)"),
            QStringLiteral("Sync folders between computers to make them the same"), ToolsArt::Sync, top,
            &CToolsPage::OnSync);
    AddTool(MigrationId, QStringLiteral("Transfer Data to New Computer"),
            QStringLiteral("Transfer your files and settings from an old computer to a new computer"), ToolsArt::Migrate,
            top + (ToolHeight + ToolGap), &CToolsPage::OnMigration);
    // Every tool says in one line what it does, the last two as the first two.
    const auto line = [](UINT id) { return ToQString(Platform::CUtil::LoadString(id)); };
    AddTool(FileBrowserId, QStringLiteral("Drag && Drop Files"), line(Holvane::Strings::IDS_TOOL_DRAG_DROP_LINE),
            ToolsArt::DragDrop, top + 2 * (ToolHeight + ToolGap), &CToolsPage::OnFileBrowser);
    AddTool(RemoteScreenId, QStringLiteral("Control Other Computer"), line(Holvane::Strings::IDS_TOOL_REMOTE_LINE),
            ToolsArt::Remote, top + 3 * (ToolHeight + ToolGap), &CToolsPage::OnRemoteScreen);
    AddHelpButton();
    return CZelvioPage::OnInitDialog();
}

void CToolsPage::AddTool(UINT id, const QString& caption, const QString& subCaption, const char16_t* icon, int top,
                         void (CToolsPage::*handler)()) {
    auto* button = new CSvgButtonEx(this);
    button->setObjectName(ControlName(id));
    // Each button gets its own copy of the shared look, so that its icon is its own.
    const Base::SmartPtr<CSvgButtonExStyle> shared = CApplicationResources::Instance().SvgButtonStyle;
    if (!shared.IsNull()) {
        Base::SmartPtr<CSvgButtonExStyle> style = shared->Clone();
        style->Icon = icon;
        style->IconRect = RECT{8, 8, 8 + 48, 8 + 48};
        // A caption of two lines wraps in a taller rectangle.
        if (caption.contains(QLatin1Char('\n')) && !style->Caption.IsNull()) {
            RECT r = style->Caption->Rect;
            r.top = 4;
            r.bottom += 10;
            style->Caption = new CButtonTextStyle(style->Caption->Style, r, DT_WORDBREAK);
        }
        button->SetButtonStyle(style);
    }
    button->setText(caption);
    button->SubCaption = FromQString(subCaption);
    button->setGeometry(24, top, Width - 48, ToolHeight);
    connect(button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
}

bool CToolsPage::TellPeerToolStarts() {
    CUiState* ui = CUiState::Get();
    return ui != nullptr && ui->RemoteTransferInProgress(0);
}

void CToolsPage::OnSync() {
    // The peer steps aside first; without its agreement the page stays.
    if (TellPeerToolStarts())
        GetWizard()->SetActivePageByName(u"Sync Selection");
}

void CToolsPage::OnMigration() {
    if (TellPeerToolStarts())
        GetWizard()->SetActivePageByName(u"Migration Old New");
}

void CToolsPage::OnFileBrowser() {
    if (!ConfirmDragDropNotice())
        return;
    OpenFileBrowser();
}

bool CToolsPage::ConfirmDragDropNotice() {
    CUiState* ui = CUiState::Get();
    Base::SmartPtr<CGeneralSettingsStore> settings = ui == nullptr ? nullptr : ui->get_GeneralSettings();
    if (settings.IsNull() || !settings->WarnDragDrop)
        return true;
    const Base::String text = Platform::CUtil::LoadString(Holvane::Strings::IDS_DRAG_DROP_NOTICE);
    Base::CLog::Instance().Write(MessageLogLevel, u"Message %u: %s", Holvane::Strings::IDS_DRAG_DROP_NOTICE, text);
    CMessageBox box(this, text, u"", MB_OKCANCEL | MB_ICONINFORMATION, 0);
    box.CheckBoxText = Platform::CUtil::LoadString(Holvane::Strings::IDS_SHOW_NEXT_TIME);
    box.CheckBoxState = settings->WarnDragDrop;
    const int answer = box.DoModal();
    // Saved with the other general settings at the end of the run.
    settings->WarnDragDrop = box.CheckBoxState ? 1 : 0;
    return answer != IDCANCEL;
}

void CToolsPage::OpenFileBrowser() {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr || ui->get_SyncEngine().IsNull())
        return;
    CWaitCursor wait;
    if (!TellPeerToolStarts())
        return;
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = ui->get_SyncEngine();
    // A lost link makes the peer's calls answer neutral values instead of throwing
    // into the panes; the engine's remote system outlives the window.
    Base::SmartPtr<ZelvioLib::IFileSystem> there(
        new ZelvioLib::CExceptionlessFileSystem(engine->get_RemoteSystem()->get_FileSystem().get()));
    QWidget* mainWindow = CWindowHandles::WidgetOf(ui->get_Windows().get_MainWindow());
    // No settings root: every visit starts at the first drive of each computer.
    auto* frame = new CDragDropFrame(engine->get_LocalSystem()->get_FileSystem(), there, 0, 0, Base::String::Null());
    frame->previousMainWindow = mainWindow;
    frame->setAttribute(Qt::WA_DeleteOnClose); // Return To Main Menu closes it for good
    frame->setWindowIcon(ProgramIcon());
    frame->showAbout = [frame] {
        CAboutDlg about(frame->windowIcon());
        about.exec();
    };
    if (!frame->Create()) {
        delete frame;
        // The peer has stepped aside already: it comes back to its Tools page.
        ui->RemoteTransferInProgress(1);
        return;
    }
    fileBrowser_ = frame;
    // Like a new top-level window given the default size: most of the screen, so
    // that both rows and the toolbar have room.
    if (const QScreen* screen = mainWindow != nullptr ? mainWindow->screen() : QGuiApplication::primaryScreen())
        frame->resize(frame->OpeningSize(screen->availableGeometry().size()));
    frame->show();
    ui->set_FileBrowserFrame(frame);
    ui->get_Windows().set_MainWindow(CWindowHandles::HandleOf(frame));
    if (mainWindow != nullptr)
        mainWindow->hide();
    frame->activateWindow();
}

void CToolsPage::OnRemoteScreen() {
    CUiState* ui = CUiState::Get();
    if (ui == nullptr)
        return;
    if (ui->get_OSVersion().IsNull() || !ui->get_OSVersion()->IsVistaOrLater()) {
        AfxMessageBox(Holvane::Strings::IDS_NOT_SUPPORTED, MB_OK);
        return;
    }
    CWaitCursor wait;
    if (!TellPeerToolStarts())
        return;
    // The peer hides its window, switches its effects off and starts serving its screen.
    ui->RemoteAdjustSystemSettings(1);
    Base::SmartPtr<Transports::CCommunicationChannel> channel = ui->get_Channel();
    if (channel.IsNull())
        return;
    Base::SmartPtr<RemoteDisplay::CSimpleRemoteClient> client(new RemoteDisplay::CSimpleRemoteClient());
    client->Initialize(channel);
    ui->set_RemoteClient(client);
    QWidget* mainWindow = CWindowHandles::WidgetOf(ui->get_Windows().get_MainWindow());
    auto* frame = new CRemoteFrameWnd(client);
    frame->set_ParentWindow(mainWindow);
    remoteFrame_ = frame;
    frame->show();
    ui->get_Windows().set_MainWindow(CWindowHandles::HandleOf(frame));
    if (mainWindow != nullptr)
        mainWindow->hide();
    frame->activateWindow();
    const QRect view = QRect(frame->GetView()->viewport()->mapToGlobal(QPoint(0, 0)), frame->GetView()->viewport()->size());
    Base::CLog::Instance().Write(512, u"Entering Remote Screen: view at %d,%d size %dx%d", view.x(), view.y(),
                                 view.width(), view.height());
}

LRESULT CToolsPage::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case WM_PEER_BUSY: GetWizard()->SetActivePageByName(u"Now Connected"); return 0;
    case WM_PEER_LOST: OnConnectionLost(); return 0;
    default: return CZelvioPage::OnWindowMessage(message);
    }
}
