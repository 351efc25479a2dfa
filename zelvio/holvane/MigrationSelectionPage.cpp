/*
 * Shows the engine's tasks as a tree of check boxes and lets the user edit, add or reset them
 * before the transfer. Adding a folder and restoring the defaults change the engine's task list
 * and then call RefreshTree to show it. Properties goes from the current tree item to its node,
 * then to its task and to the folder or drive editor, both of which run through RunEditor. OnNext
 * is the gate to the progress page: it stops when no leaf is ticked or when the engine refuses a
 * destination.
 */
#include "holvane/MigrationSelectionPage.h"

#include "holvane/DriveMappingPropertiesPage.h"
#include "holvane/FolderMappingPropertiesPage.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/SelectMigrationFoldersDialog.h"
#include "holvane/TaskPropertiesSheet.h"
#include "base/Exception.h"
#include "migration/CDataFoldersAgent.h"
#include "migration/CMigrationTask.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "uibase/CBaseTaskUiNode.h"
#include "uibase/CountCheckedNodes.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "platform/FileSystem.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

using namespace UILib;

namespace {

// Null both when there is no UI state and when the state has no engine, so callers need a single
// check.
Base::SmartPtr<ZelvioLib::CMigrationEngine> Engine() {
    CUiState* ui = CUiState::Get();
    return ui != nullptr ? ui->get_MigrationEngine() : Base::SmartPtr<ZelvioLib::CMigrationEngine>();
}

// The old (source) or the new PC's file system, wrapped so that a failing peer gives
// neutral answers; null before the direction is chosen or without a connection.
Base::SmartPtr<ZelvioLib::IFileSystem> FileSystemOf(bool source) {
    const auto engine = Engine();
    if (engine.IsNull() || engine->get_Direction() == 0)
        return nullptr;
    const Base::SmartPtr<ZelvioLib::ISystem> system = source ? engine->get_SourceSystem() : engine->get_DestSystem();
    if (system.IsNull() || system->get_FileSystem().IsNull())
        return nullptr;
    return new ZelvioLib::CExceptionlessFileSystem(system->get_FileSystem().get());
}

} // namespace

CMigrationSelectionPage::CMigrationSelectionPage(CWizard* pWizard) : CZelvioPage(191, pWizard) {}

BOOL CMigrationSelectionPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select items to transfer"));
    tree_ = new CUiNodeTreeCtrl(this);
    tree_->setObjectName(ControlName(TreeId));
    tree_->setGeometry(24, 64, Width - 48, 250);
    tree_->setDragEnabled(false);
    tree_->InitializeImageLists();
    // The two buttons are 110 wide with a gap of 10: the first starts at 24, the second at 24 +
    // 120 = 144.
    int left = 24;
    for (const auto& [id, text] : {std::pair{AddFolderId, QStringLiteral("Add Folder")},
                                    std::pair{PropertiesId, QStringLiteral("&Properties")}}) {
        auto* button = new CFlatButton(this);
        button->setObjectName(ControlName(id));
        button->setText(text);
        // Without the application's resources the button keeps its own look.
        if (const auto& style = CApplicationResources::Instance().FlatButtonStyle; !style.IsNull())
            button->SetButtonStyle(style);
        button->setGeometry(left, 322, 110, 28);
        left += 120;
        if (id == PropertiesId)
            connect(button, &QAbstractButton::clicked, this, [this] { OnProperties(); });
        else
            connect(button, &QAbstractButton::clicked, this, [this] { OnAddFolder(); });
    }
    auto* defaults = new CHtmlButton(this);
    defaults->setObjectName(ControlName(UseDefaultsId));
    defaults->setText(QStringLiteral("Use Defaults..."));
    defaults->setGeometry(Width - 24 - 120, 322, 120, 28);
    connect(defaults, &QAbstractButton::clicked, this, [this] { OnUseDefaults(); });
    Children.LinkId = UseDefaultsId; // the application's link look
    AddHelpButton();
    AddNextButton();
    return CZelvioPage::OnInitDialog();
}

void CMigrationSelectionPage::OnActivate() {
    CZelvioPage::OnActivate();
    RefreshTree();
}

void CMigrationSelectionPage::RefreshTree() {
    // The control lets go of the old nodes first: a rebuilt tree frees them.
    tree_->SetRoot(nullptr);
    const auto engine = Engine();
    const Base::SmartPtr<UIBase::CUiNode> root = engine.IsNull() ? nullptr : engine->GetTaskTree();
    tree_->SetRoot(root.get());
    // In an empty tree topLevelItem(0) is null, so the count is checked first.
    if (tree_->topLevelItemCount() > 0)
        tree_->topLevelItem(0)->setExpanded(true);
}

void CMigrationSelectionPage::OnNext() {
    const auto engine = Engine();
    const Base::SmartPtr<UIBase::CUiNode> root = engine.IsNull() ? nullptr : engine->GetTaskTree();
    // Only leaves count: a parent may look ticked while every leaf under it is not.
    if (!root.IsNull() && UIBase::CountCheckedNodes(root.get(), true) == 0) {
        AfxMessageBox(Holvane::Strings::IDS_SELECT_ONE_ITEM, MB_OK);
        return;
    }
    // A destination the new PC's user cannot write is refused here, with the reason,
    // before anything is copied.
    Base::String reasons;
    // A result of 0 is a refusal, and the reasons filled in by the call are shown as they stand.
    // Another result lets the wizard go on.
    if (!engine.IsNull() && engine->CheckDestinations(reasons) == 0) {
        AfxMessageBox(reasons.c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    GetWizard()->SetActivePageByName(u"Migration Progress");
}

void CMigrationSelectionPage::OnUseDefaults() {
    if (AfxMessageBox(Holvane::Strings::IDS_QUERY_USE_DEFAULTS, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const auto engine = Engine();
    // Detection needs an initialized engine. The tree is marked stale before RefreshTree asks for
    // it, so that the nodes are built for the newly detected tasks and not taken from the old
    // list.
    if (!engine.IsNull() && engine->get_Initialized()) {
        engine->DetectTasks();
        engine->set_TreeStale(1);
    }
    RefreshTree();
}

void CMigrationSelectionPage::OnProperties() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        AfxMessageBox(Holvane::Strings::IDS_MIGRATION_CLICK_ITEM, MB_OK);
        return;
    }
    // The item is narrowed in steps: if its node is of another kind, or the node's task is not a
    // migration task, task ends up null and the message at the end is shown.
    auto* node = dynamic_cast<UIBase::CBaseTaskUiNode*>(CUiNodeTreeCtrl::NodeOf(item));
    auto* task = node == nullptr ? nullptr : dynamic_cast<ZelvioLib::CMigrationTask*>(node->get_Task().get());
    // Stays 0 when there is no task, when the task is not editable, when its kind has no editor,
    // or when a folder task does not have exactly one pair. These cases share one message.
    int shown = 0;
    if (task != nullptr && task->get_Editable() != 0) {
        if (auto* folder = dynamic_cast<ZelvioLib::CFolderMigrationTask*>(task))
            shown = EditFolderMigrationTask(folder);
        else if (auto* drive = dynamic_cast<ZelvioLib::CDriveMigrationTask*>(task))
            shown = EditDriveMigrationTask(drive);
    }
    if (shown == 0)
        AfxMessageBox(Holvane::Strings::IDS_MIGRATION_NO_PROPERTIES, MB_OK | MB_ICONINFORMATION);
}

// The folder dialog and both editors are run through this one virtual call, so a derived class can
// supply the result without opening a window.
int CMigrationSelectionPage::RunDialog(QDialog& dialog) { return dialog.exec(); }

void CMigrationSelectionPage::RunEditor(CMappingPropertiesPage* page, const Base::String& item,
                                        const char16_t* caption, int destinationChangeable,
                                        const std::function<void()>& onOk) {
    // The sheet owns the page from here on.
    CTaskPropertiesSheet sheet(page, item, caption);
    // The page receives raw pointers, so these two locals have to live until the modal run is
    // over. Either may be null, when no direction is set or a system is not there.
    const Base::SmartPtr<ZelvioLib::IFileSystem> source = FileSystemOf(true);
    const Base::SmartPtr<ZelvioLib::IFileSystem> dest = FileSystemOf(false);
    page->SourceFileSystem = source.get();
    page->DestinationFileSystem = dest.get();
    page->DestinationChangeable = destinationChangeable;
    if (RunDialog(sheet) == QDialog::Accepted)
        onOk(); // while the sheet, and so the page, still lives
}

int CMigrationSelectionPage::EditFolderMigrationTask(ZelvioLib::CFolderMigrationTask* folderMigrationTask) {
    if (folderMigrationTask == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument folderMigrationTask is NULL");
    const auto pairs = folderMigrationTask->get_FolderPairs();
    // The editor holds one source and one destination, so a task with no pair or with several
    // cannot be shown in it.
    if (pairs.IsNull() || pairs->get_Count() != 1)
        return 0;
    const auto pair = pairs->get_Item(0);
    // Not deleted here, because the sheet made in RunEditor takes the page over. The callback
    // below may still read it, as it runs before that sheet is destroyed.
    auto* page = new CFolderMappingPropertiesPage();
    page->SourceValue = pair->get_SourceFolder()->get_Folder();
    page->DestinationValue = pair->get_DestFolder()->get_Folder();
    RunEditor(page, u"Folder", CFolderMappingPropertiesPage::Caption, folderMigrationTask->get_DestinationEditable(),
              [&] {
                  // An empty destination leaves the pair as it was, so OK cannot clear the folder.
                  if (!page->DestinationValue.IsNullOrEmpty())
                      pair->get_DestFolder()->set_Folder(page->DestinationValue);
              });
    // Also 1 after a cancel; with 0 OnProperties would tell the user that the item has no
    // properties.
    return 1;
}

int CMigrationSelectionPage::EditDriveMigrationTask(ZelvioLib::CDriveMigrationTask* driveMigrationTask) {
    if (driveMigrationTask == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument driveMigrationTask is NULL");
    auto* page = new CDriveMappingPropertiesPage();
    page->SourceValue = driveMigrationTask->get_SourceDrive();
    page->DestinationValue = driveMigrationTask->get_DestDrive();
    RunEditor(page, u"Drive", CDriveMappingPropertiesPage::Caption, driveMigrationTask->get_DestinationEditable(),
              [&] {
                  const Base::String chosen = page->DestinationValue;
                  // OK with an empty value or with the drive the task already has changes nothing
                  // and spares the child tasks an update.
                  if (chosen.IsNullOrEmpty() || chosen == driveMigrationTask->get_DestDrive())
                      return;
                  // The order matters: UpdateChildTasks is given only the task list, so the new
                  // drive must already be stored in the drive task. If the task goes from drive D
                  // to drive E, its folder tasks follow to E.
                  driveMigrationTask->set_DestDrive(chosen);
                  if (const auto engine = Engine(); !engine.IsNull())
                      driveMigrationTask->UpdateChildTasks(engine->GetTasks());
              });
    return 1;
}

void CMigrationSelectionPage::OnAddFolder() {
    const auto engine = Engine();
    const Base::SmartPtr<ZelvioLib::IFileSystem> source = FileSystemOf(true);
    const Base::SmartPtr<ZelvioLib::IFileSystem> dest = FileSystemOf(false);
    // The dialog browses both computers, so without an engine or either file system the click has
    // no effect.
    if (engine.IsNull() || source.IsNull() || dest.IsNull())
        return;
    CSelectMigrationFoldersDialog dialog(this);
    // Local stands for the source and remote for the destination, whichever computer the wizard
    // runs on. With direction 2 this is the new computer, so the dialog's local side is the other
    // one.
    dialog.LocalFileSystem = source.get();
    dialog.RemoteFileSystem = dest.get();
    // A folder that is not a drive path is treated like a cancelled dialog: no task is made.
    if (RunDialog(dialog) != QDialog::Accepted || !Platform::CFileSystem::IsDrivePath(dialog.LocalFolder.c_str()) ||
        !Platform::CFileSystem::IsDrivePath(dialog.RemoteFolder.c_str()))
        return;
    const auto task = ZelvioLib::CDataFoldersAgent::GetUserAddedFolderMigrationTask(source.get(), dialog.LocalFolder,
                                                                                    dialog.RemoteFolder);
    if (task.IsNull())
        return;
    // The task is built before this check because its ID is what gets compared. It is not in the
    // engine's list yet, so a duplicate needs no removal and goes away with the local pointer.
    if (const UINT duplicate = DuplicateOf(*engine->GetTasks(), task.get(), dialog.LocalFolder); duplicate != 0) {
        AfxMessageBox(duplicate, MB_OK);
        return;
    }
    engine->AddMigrationTask(task);
    RefreshTree();
}

UINT CMigrationSelectionPage::DuplicateOf(const ZelvioLib::CMigrationEngine::TaskList& tasks,
                                          ZelvioLib::CMigrationTask* task, const Base::String& sourceFolder) {
    // The scan's ID for the folder is worked out separately, so that a folder it found is
    // recognised even when the added task carries a different ID. Both comparisons ignore case.
    // The first task in the list that matches decides: if the first one equals the scan's ID and
    // the second one the added task's ID, the answer is "already present", not "already added".
    const Base::String detected = ZelvioLib::CDataFoldersAgent::GetFolderTaskID(sourceFolder, 0);
    for (const auto& existing : tasks) {
        if (Base::String::EqualsIgnoreCase(existing->get_ID(), task->get_ID()))
            return Holvane::Strings::IDS_FOLDER_ALREADY_ADDED;
        if (Base::String::EqualsIgnoreCase(existing->get_ID(), detected))
            return Holvane::Strings::IDS_FOLDER_ALREADY_PRESENT;
    }
    return 0;
}

LRESULT CMigrationSelectionPage::OnWindowMessage(Platform::CWindowMessage& message) {
    if (message.message == WM_PEER_LOST) {
        // The loss is told at once here, whereas the scan page holds it back until its scan has
        // ended.
        OnConnectionLost();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}
