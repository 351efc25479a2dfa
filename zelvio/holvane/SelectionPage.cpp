/*
 * Shows the sync engine's items as a checkable tree and lets the user add folder pairs, change
 * options or return to the defaults before going on. The engine owns the data: the handlers change
 * it and then call RefreshTree, which fetches the current tree through CurrentItemTree and gives
 * it to the control. Settings are loaded when the page is initialised and saved by OnNext. The
 * engine is looked up afresh for each action, and may be null.
 */
#include "holvane/SelectionPage.h"

#include "holvane/HolvaneStrings.h"
#include "holvane/SelectFoldersDialog.h"
#include "holvane/SyncOptionsDlg.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "uibase/CountCheckedNodes.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/SyncSettingsStore.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/sync/CSyncItem.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <QShortcut>

using namespace UILib;
using namespace Holvane::Strings;
using ZelvioLib::CSyncEngine;

namespace {

constexpr int FolderIconId = 1;

// Null when there is no CUiState, so callers test the result before using it.
Base::SmartPtr<CSyncEngine> Engine() {
    CUiState* ui = CUiState::Get();
    return ui != nullptr ? ui->get_SyncEngine() : nullptr;
}

} // namespace

CSelectionPage::CSelectionPage(CWizard* pWizard) : CZelvioPage(TemplateId, pWizard) {}

BOOL CSelectionPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select folders to synchronize"));
    AddText(QStringLiteral("You can start the synchronization from either computer"), QRect(24, 56, Width - 48, 22));
    tree_ = new CUiNodeTreeCtrl(this);
    tree_->setObjectName(ControlName(TreeId));
    tree_->setGeometry(24, 84, Width - 48, 240);
    tree_->setRootIsDecorated(false);
    tree_->setDragEnabled(false);
    auto addFlat = [this](UINT id, const QString& text, int x) {
        auto* button = new CFlatButton(this);
        button->setObjectName(ControlName(id));
        button->setText(text);
        button->setGeometry(x, 332, 110, 28);
        if (CApplicationResources::Instance().FlatButtonStyle)
            button->SetButtonStyle(CApplicationResources::Instance().FlatButtonStyle);
        return button;
    };
    connect(addFlat(AddFolderId, QStringLiteral("Add Folder"), 24), &QAbstractButton::clicked, this,
            [this] { OnAddFolder(); });
    connect(addFlat(OptionsId, QStringLiteral("&Options"), 144), &QAbstractButton::clicked, this,
            [this] { OnOptions(); });
    auto* defaults = new CHtmlButton(this);
    defaults->setObjectName(ControlName(UseDefaultsId));
    defaults->setText(QStringLiteral("Use Defaults..."));
    defaults->setGeometry(Width - 24 - 120, 336, 120, 22);
    connect(defaults, &QAbstractButton::clicked, this, [this] { OnUseDefaults(); });
    Children.LinkId = UseDefaultsId;
    auto* back = new CFlatButton(this);
    back->setObjectName(ControlName(BackId));
    back->setText(QStringLiteral("Back"));
    back->setGeometry(Width - 24 - 210, Height - 50, 100, 30);
    connect(back, &QAbstractButton::clicked, this, [this] { OnBack(); });
    // The button ids are recorded in Children before the base class's OnInitDialog runs further
    // down.
    Children.FlatButton2Id = BackId;
    AddNextButton();
    AddHelpButton();
    // Ctrl+T starts the connection test; no button on the page does.
    auto* test = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(test, &QShortcut::activated, this, [this] { OnConnectionTest(); });
    const BOOL result = CZelvioPage::OnInitDialog();
    tree_->InitializeImageLists();
    // Loaded before the first RefreshTree, so the tree is fetched with the stored settings already
    // applied to the engine.
    if (Base::SmartPtr<CSyncEngine> engine = Engine(); !engine.IsNull()) {
        Base::SmartPtr<CSyncSettingsStore> store = new CSyncSettingsStore(engine);
        store->Load();
    }
    RefreshTree();
    return result;
}

// Null until the engine is initialised. The tree is rebuilt when the engine reports changed items,
// and the flag is then cleared, so repeated calls without a change do not build it again.
Base::SmartPtr<UIBase::CUiNode> CSelectionPage::CurrentItemTree() {
    Base::SmartPtr<CSyncEngine> engine = Engine();
    if (engine.IsNull() || !engine->get_Initialized())
        return nullptr;
    if (engine->get_SyncItemsChanged()) {
        engine->BuildSyncItemTree();
        engine->set_SyncItemsChanged(0);
    }
    return engine->GetSyncItemTree();
}

void CSelectionPage::RefreshTree() {
    // The control's nodes belong to the engine's tree: hold it while it is shown.
    Base::SmartPtr<UIBase::CUiNode> root = CurrentItemTree();
    // The control gets its new root while root_ still holds the old tree. Assigning root_ first
    // could free nodes that the control is still showing.
    tree_->SetRoot(root.get());
    root_ = root;
}

// Moves on after at least one item is checked and the settings are saved. When there is no tree at
// all, the check is skipped and the page still advances.
void CSelectionPage::OnNext() {
    Base::SmartPtr<UIBase::CUiNode> root = CurrentItemTree();
    // The items may have changed since the tree was last shown, and CurrentItemTree has then built
    // another one. Showing it first means the count below refers to what the user sees.
    if (root.get() != root_.get())
        RefreshTree();
    if (!root.IsNull() && UIBase::CountCheckedNodes(root.get(), false) == 0) {
        AfxMessageBox(IDS_SELECT_ONE_ITEM, MB_OK);
        return;
    }
    if (Base::SmartPtr<CSyncEngine> engine = Engine(); !engine.IsNull()) {
        Base::SmartPtr<CSyncSettingsStore> store = new CSyncSettingsStore(engine);
        store->Save();
    }
    CZelvioPage::OnNext();
}

void CSelectionPage::OnBack() {
    CUiState* ui = CUiState::Get();
    // The page changes when the call succeeds; with no CUiState or a false result the user stays
    // here.
    if (ui != nullptr && ui->RemoteTransferInProgress(1))
        GetWizard()->SetActivePageByName(u"Tools");
}

// Asks for a folder pair and adds it to the engine as an enabled item. Nothing happens before the
// engine is initialised, and cancelling the dialog leaves the items unchanged.
void CSelectionPage::OnAddFolder() {
    Base::SmartPtr<CSyncEngine> engine = Engine();
    if (engine.IsNull() || !engine->get_Initialized())
        return;
    Base::SmartPtr<ZelvioLib::IFileSystem> local = engine->get_LocalSystem()->get_FileSystem();
    // A failing call to the peer shows as an empty folder in the dialog.
    Base::SmartPtr<ZelvioLib::IFileSystem> remote =
        new ZelvioLib::CExceptionlessFileSystem(engine->get_RemoteSystem()->get_FileSystem().get());
    CSelectFoldersDialog dialog(this);
    // The dialog takes plain pointers and does not own them. The smart pointers above are declared
    // before the dialog, so they are released after it is destroyed.
    dialog.LocalFileSystem = local.get();
    dialog.RemoteFileSystem = remote.get();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const Base::String name =
        Base::String::Format(Platform::CUtil::LoadString(IDS_FOLDER_PAIR_NAME), dialog.LocalFolder, dialog.RemoteFolder);
    Base::SmartPtr<ZelvioLib::CSyncItem> item = new ZelvioLib::CSyncItem(name, dialog.LocalFolder, dialog.RemoteFolder);
    // The icon is optional; without a platform object the item is added without one.
    if (Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform(); !platform.IsNull())
        item->set_Icon(platform->get_IconCache()->GetIcon(FolderIconId));
    item->set_Enabled(1);
    engine->AddSyncItem(item);
    RefreshTree();
}

// The dialog works on copies of the two settings, so cancelling leaves the engine as it was.
void CSelectionPage::OnOptions() {
    Base::SmartPtr<CSyncEngine> engine = Engine();
    if (engine.IsNull())
        return;
    CSyncOptionsDlg dialog(this);
    dialog.Direction = engine->get_SyncDirection();
    dialog.ConflictRule = static_cast<int>(engine->get_ConflictResolution());
    if (dialog.exec() != QDialog::Accepted)
        return;
    engine->set_SyncDirection(dialog.Direction);
    engine->set_ConflictResolution(static_cast<ZelvioLib::ConflictResolution>(dialog.ConflictRule));
}

// Deletes the settings stored for the peer and resets the engine. Conflict rule and direction are
// reset even if the engine is not yet initialised, but the default items are created only once it
// is.
void CSelectionPage::OnUseDefaults() {
    if (AfxMessageBox(IDS_QUERY_USE_DEFAULTS, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    Base::SmartPtr<CSyncEngine> engine = Engine();
    if (engine.IsNull())
        return;
    Base::SmartPtr<CSyncSettingsStore> store = new CSyncSettingsStore(engine);
    store->DeletePeerSettings();
    engine->set_ConflictResolution(ZelvioLib::ConflictResolution::AskUser);
    engine->set_SyncDirection(ZelvioLib::SyncBothWays);
    if (engine->get_Initialized()) {
        // Marks the items as changed so that CurrentItemTree, reached through RefreshTree below,
        // builds a new tree and does not return the previous one.
        engine->set_SyncItemsChanged(1);
        engine->CreateDefaultSyncItems();
    }
    RefreshTree();
}

// Flags the engine's existing synchronise task as a connection test, then advances. Without an
// engine or a task the page stays where it is.
void CSelectionPage::OnConnectionTest() {
    if (AfxMessageBox(u"Are you sure you want to perform the connection test?", MB_YESNO) != IDYES)
        return;
    Base::SmartPtr<CSyncEngine> engine = Engine();
    if (engine.IsNull() || engine->get_SynchronizeTask().IsNull())
        return;
    engine->get_SynchronizeTask()->set_ConnectionTest(1);
    // Calls the base class directly, so neither the check for a selected item nor the saving of
    // settings in this page's OnNext takes place.
    CZelvioPage::OnNext();
}

LRESULT CSelectionPage::OnWindowMessage(Platform::CWindowMessage& message) {
    // The loss of the peer is dealt with completely here and not passed on; other messages go to
    // the base class.
    if (message.message == WM_PEER_LOST) {
        OnConnectionLost();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}
