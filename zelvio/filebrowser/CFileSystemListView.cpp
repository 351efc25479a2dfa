/*
 * Carries out the file list pane's commands, whether they come from the frame, the context menu or
 * the list control's own gestures. OnCommand asks IsCommandEnabled first and then calls one
 * handler, and the handlers read the selection, the path and the file system from the list
 * control, which holds the state they share. GetSelectedGroup turns the selected rows into full
 * paths for drag, cut, copy, delete and the sheet for several items. Paste, delete and drops end
 * in SendOperation, while rename and new folder call the file system directly and then update the
 * list and the tree. Initialize has to succeed before the commands have a folder to work on.
 */
#include "filebrowser/CFileSystemListView.h"

#include "base/List.h"
#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFilePropertiesDlg.h"
#include "filebrowser/CFilePropertiesPage.h"
#include "filebrowser/CFolderPropertiesPage.h"
#include "filebrowser/CMultiPropertiesPage.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CUserFileOperation.h"
#include "filebrowser/FileBrowserCommands.h"
#include "filebrowser/FileBrowserStrings.h"
#include "filebrowser/SendUserFileOperation.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/MessageEvent.h"
#include "uilib/QtText.h"
#include "zelviolib/model/CFileSystemUtil.h"
#include "zelviolib/model/IFileSystem.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QVBoxLayout>

using namespace FileBrowserCommands;
namespace Strings = FileBrowser::Strings;

CFileSystemListView::CFileSystemListView(QWidget* parent)
    : QWidget(parent), listCtrl_(new CFileSystemListCtrl(this)) {
    // The handlers set below capture this pane. The destructor deletes the list control before the
    // pane's own members go, so the control cannot call into a pane that is already gone.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(listCtrl_);
    listCtrl_->setObjectName(QStringLiteral("1054"));
    // showMessage and runProperties get working defaults here because the handlers call them
    // without testing for an empty function. A replacement must be callable too; sendCommand is
    // the one that may stay unset.
    showMessage = [this](const Base::String& text) {
        // Every message here is a refusal or a failure.
        UILib::CMessageBox box(this, text, nullptr, UILib::MB_OK | UILib::MB_ICONEXCLAMATION, 0);
        box.DoModal();
    };
    runProperties = [](CFilePropertiesDlg& dialog) { return dialog.DoModal(); };
    listCtrl_->onStartDrag = [this] { return StartDrag(); };
    listCtrl_->onOpenRow = [this](int row) { OpenItem(row); };
    listCtrl_->DropTarget().onOperation = [this](CUserFileOperation* operation) { SendOperation(operation); };
    listCtrl_->EditDelegate().onCommit = [this](int row, const Base::String& text) {
        return CommitRename(row, text);
    };
}

CFileSystemListView::~CFileSystemListView() {
    // An editor still open when the pane closes would commit while the list goes
    // away: what was typed then is dropped.
    listCtrl_->EditDelegate().onCommit = nullptr;
    // As a child widget the list would otherwise be deleted by the QWidget destructor, after this
    // class's members are destroyed. Deleting it here lets its last callbacks still find them, and
    // Qt takes it off the parent's child list, so it is not deleted twice.
    delete listCtrl_;
}

BOOL CFileSystemListView::Initialize(ZelvioLib::IFileSystem* fileSystem, CFileSystemTreeCtrl* treeCtrl,
                                     QWidget* frame) {
    if (!listCtrl_->Initialize(fileSystem))
        return FALSE;
    // Stored only once the list has accepted the file system, so a failed call leaves the earlier
    // tree and frame in place.
    treeCtrl_ = treeCtrl;
    frame_ = frame;
    return TRUE;
}

void CFileSystemListView::RefreshView() {
    listCtrl_->Refresh();
    // With no current node the index is invalid and the tree's RefreshItem returns at once.
    if (treeCtrl_ != nullptr)
        treeCtrl_->RefreshItem(treeCtrl_->currentIndex());
}

// Sorts the selected rows into two lists, so a selected folder "a" and file "b.txt" give one path
// in each. Rows without a name are skipped, and when that leaves both lists empty the result is
// null, so a group that is returned holds at least one path.
Base::SmartPtr<CFileGroup> CFileSystemListView::GetSelectedGroup() const {
    if (!HasFolder())
        return nullptr;
    auto files = Base::MakeSmart<Base::List<Base::String>>();
    auto folders = Base::MakeSmart<Base::List<Base::String>>();
    for (int row : listCtrl_->SelectedRows()) {
        const CFileSystemItem* item = listCtrl_->GetItem(row);
        const Base::String& name = item->get_FileInfo()->get_Name();
        if (name.IsNullOrEmpty())
            continue;
        (item->IsFolder() ? folders : files)->Add(Platform::CFileSystem::Combine(listCtrl_->get_Path(), name));
    }
    if (files->get_Count() == 0 && folders->get_Count() == 0)
        return nullptr;
    return Base::MakeSmart<CFileGroup>(files, folders, listCtrl_->get_FileSystem());
}

bool CFileSystemListView::IsCommandEnabled(UINT id) const {
    // Counted once for the whole switch; commands for a single item compare it with 1 before they
    // take the first row, so an empty selection is never indexed.
    const std::size_t selected = listCtrl_->SelectedRows().size();
    switch (id) {
    case ID_OPEN: {
        const CFileSystemItem* item = selected == 1 ? listCtrl_->GetItem(listCtrl_->SelectedRows()[0]) : nullptr;
        return HasFolder() && item != nullptr && item->IsFolder();
    }
    // The count is enough here, because the handlers build the group themselves and stop when it
    // is null.
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_DELETE:
        return selected > 0;
    case ID_EDIT_PASTE:
        // The clipboard is reached through static calls and is not held by this pane, so this
        // answer can change without anything happening in the list.
        return HasFolder() && !CDragDropSlots::get_ClipboardItems().IsNull();
    case ID_RENAME:
        return HasFolder() && selected == 1;
    case ID_PROPERTIES:
        return HasFolder() && selected > 0;
    case ID_FOLDER_PROPERTIES:
        // The root of the tree ("/") has no parent to rename it in.
        return HasFolder() && Platform::CUtil::GetStringBeforeLastWack(listCtrl_->get_Path()) != listCtrl_->get_Path();
    case ID_NEW_FOLDER:
        return HasFolder();
    // View, sort, refresh and select all are available even without a folder. Unknown ids also
    // pass, which lets OnCommand reach its default case and answer false for them.
    default:
        return true;
    }
}

bool CFileSystemListView::OnCommand(UINT id) {
    // A disabled command counts as handled, so the caller does not take it for an unknown one. The
    // handlers below rely on this test: Open and Properties read the first selected row without
    // checking that there is one.
    if (!IsCommandEnabled(id))
        return true;
    switch (id) {
    case ID_OPEN:
        OpenItem(listCtrl_->SelectedRows()[0]);
        return true;
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
        CutOrCopy(id == ID_EDIT_CUT ? 1 : 0);
        return true;
    case ID_EDIT_PASTE:
        Paste();
        return true;
    case ID_EDIT_SELECT_ALL:
        listCtrl_->SelectAll();
        return true;
    case ID_DELETE:
        Delete();
        return true;
    case ID_RENAME:
        Rename();
        return true;
    case ID_NEW_FOLDER:
        NewFolder();
        return true;
    case ID_PROPERTIES:
        Properties();
        return true;
    case ID_FOLDER_PROPERTIES:
        FolderProperties();
        return true;
    case ID_REFRESH:
        RefreshView();
        return true;
    case ID_VIEW_LARGE_ICONS:
    case ID_VIEW_SMALL_ICONS:
    case ID_VIEW_DETAILS:
        listCtrl_->SetViewMode(id == ID_VIEW_DETAILS       ? CFileSystemListCtrl::ViewMode::Details
                               : id == ID_VIEW_SMALL_ICONS ? CFileSystemListCtrl::ViewMode::SmallIcons
                                                           : CFileSystemListCtrl::ViewMode::LargeIcons);
        return true;
    case ID_SORT_NAME:
    case ID_SORT_DATE:
    case ID_SORT_TYPE:
    case ID_SORT_SIZE:
        // The column is the distance from ID_SORT_NAME, so the four ids must be consecutive and in
        // column order: the id two above ID_SORT_NAME sorts by column 2. The direction in use is
        // kept.
        listCtrl_->Sort(static_cast<int>(id - ID_SORT_NAME), listCtrl_->Model().get_SortAscending());
        return true;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        // The counterpart of the case above: the column stays and only the direction changes.
        listCtrl_->Sort(listCtrl_->Model().get_SortColumn(), id == ID_SORT_ASCENDING ? 1 : 0);
        return true;
    default:
        return false;
    }
}

// Answers an empty string when there is nothing to drag; otherwise the group is handed to
// CDragDropSlots and its answer is passed on.
std::string CFileSystemListView::StartDrag() {
    Base::SmartPtr<CFileGroup> group = GetSelectedGroup();
    return group.IsNull() ? std::string() : CDragDropSlots::StartDrag(group);
}

// Records the paths and the cut flag and touches no file. Whether the entries are moved or copied
// is settled in Paste, which reads the flag back.
void CFileSystemListView::CutOrCopy(int cut) {
    Base::SmartPtr<CFileGroup> group = GetSelectedGroup();
    if (!group.IsNull())
        CDragDropSlots::SetClipboard(group, cut);
}

void CFileSystemListView::Paste() {
    Base::SmartPtr<CFileGroup> group = CDragDropSlots::get_ClipboardItems();
    if (group.IsNull() || !HasFolder())
        return;
    // The flag has to be read before the clipboard is cleared on the next step. The items stay
    // alive after that because group holds its own reference.
    const int cut = CDragDropSlots::get_ClipboardIsCut();
    // One Cut or Copy serves one Paste.
    CDragDropSlots::ClearClipboard();
    Base::SmartPtr<CUserFileOperation> operation =
        CUserFileOperation::MakeTransfer(group, listCtrl_->get_Path(), listCtrl_->get_FileSystem());
    // The clipboard is already empty at this point, so a paste that ends here needs a new Cut or
    // Copy before the next one.
    if (operation->Validate() == 0)
        return;
    operation->set_Type(cut ? OperationMove : OperationCopy);
    SendOperation(operation);
}

void CFileSystemListView::Delete() {
    Base::SmartPtr<CFileGroup> group = GetSelectedGroup();
    if (group.IsNull())
        return;
    // A delete needs only the selected paths and the type; unlike Paste it names no target folder
    // and is not validated here.
    auto operation = Base::MakeSmart<CUserFileOperation>();
    operation->set_FileGroup(group);
    operation->set_Type(OperationDelete);
    SendOperation(operation);
}

void CFileSystemListView::SendOperation(CUserFileOperation* operation) {
    // The sender holds the operation until the frame has answered.
    Base::SmartPtr<CUserFileOperation> held(operation);
    // Every answer but 2 lists the folder again, so the pane shows what is on disk even if the
    // operation was refused or stopped halfway.
    if (SendUserFileOperation(frame_, operation) != 2)
        RefreshView();
}

void CFileSystemListView::OpenItem(int row) {
    const CFileSystemItem* item = listCtrl_->GetItem(row);
    if (item == nullptr || !item->IsFolder())
        return;
    // A copy, not a reference: selecting another folder lists the pane anew and replaces the
    // items, while the name is still needed.
    const Base::String name = item->get_FileInfo()->get_Name();
    if (treeCtrl_ != nullptr && treeCtrl_->currentIndex().isValid()) {
        // The tree's selection change shows the folder here.
        treeCtrl_->InsertNewFolder(name);
        return;
    }
    listCtrl_->ShowFolder(Platform::CFileSystem::Combine(listCtrl_->get_Path(), name));
}

// Only opens the editor; the new text comes back through the delegate's onCommit to CommitRename.
void CFileSystemListView::Rename() {
    const std::vector<int> rows = listCtrl_->SelectedRows();
    if (rows.size() == 1 && HasFolder())
        listCtrl_->EditName(rows[0]);
}

bool CFileSystemListView::CommitRename(int row, const Base::String& text) {
    const CFileSystemItem* item = listCtrl_->GetItem(row);
    if (item == nullptr || !HasFolder())
        return true;
    const Base::String oldName = item->get_FileInfo()->get_Name();
    // An answer of true closes the editor. A row that has gone, an empty text and an unchanged
    // name all end the edit quietly, without a message or a call to the file system.
    if (text.IsNullOrEmpty() || text == oldName)
        return true;
    // The name is checked before the file system is asked, so the user gets a reason worded for a
    // file or a folder instead of a system error.
    const CFileNameValidator::Verdict verdict = CFileNameValidator::Check(text);
    if (verdict != CFileNameValidator::Verdict::Valid) {
        showMessage(CFileNameValidator::RefusalText(verdict, item->IsFolder()
                                                                 ? CFileNameValidator::ItemKind::Folder
                                                                 : CFileNameValidator::ItemKind::File));
        return false;
    }
    const Base::String& folder = listCtrl_->get_Path();
    ZelvioLib::IFileSystem* fileSystem = listCtrl_->get_FileSystem();
    if (!fileSystem->RenameFile(Platform::CFileSystem::Combine(folder, oldName),
                                Platform::CFileSystem::Combine(folder, text))) {
        // The error is fetched right after the failed call, before another call on the same file
        // system could replace it.
        ShowSystemError(Strings::IDS_RENAME_ERROR, fileSystem->GetLastError());
        return false;
    }
    // The item must have its new name before the sort, which would otherwise place it by the old
    // one. After the sort, row may belong to another item and must not be used again: renaming
    // "a.txt" to "z.txt" in an ascending list moves it down.
    listCtrl_->Model().SetItemName(row, text);
    // The new name takes its place in the order the list is sorted by.
    listCtrl_->Sort(listCtrl_->Model().get_SortColumn(), listCtrl_->Model().get_SortAscending());
    // The folder's node is looked up by path, since it need not be the current one; if the tree
    // does not have it, the refresh does nothing.
    if (treeCtrl_ != nullptr)
        treeCtrl_->RefreshItem(treeCtrl_->FindItemByPath(folder));
    return true;
}

void CFileSystemListView::Properties() {
    if (listCtrl_->SelectedRows().size() > 1) {
        MultiProperties();
        return;
    }
    // Relies on OnCommand having checked that something is selected; with more than one row the
    // branch above has already returned.
    const CFileSystemItem* item = listCtrl_->GetItem(listCtrl_->SelectedRows()[0]);
    if (item == nullptr)
        return;
    const Base::String& folder = listCtrl_->get_Path();
    ZelvioLib::IFileSystem* fileSystem = listCtrl_->get_FileSystem();
    CFilePropertiesPage* page = item->IsFolder()
                                    ? new CFolderPropertiesPage(fileSystem, folder, item->get_FileInfo())
                                    : new CFilePropertiesPage(fileSystem, folder, item->get_FileInfo());
    // The page writes to this local through a pointer. It is declared before the dialog and so
    // outlives it, which keeps the pointer valid until the sheet is gone.
    int changed = 0;
    page->changedFlag = &changed;
    CFilePropertiesDlg dialog;
    dialog.AddPage(page);
    dialog.get_ItemNames()->Add(Platform::CFileSystem::Combine(folder, item->get_FileInfo()->get_Name()));
    // Both conditions are needed: closing with OK but changing nothing does not cost a new
    // listing.
    if (runProperties(dialog) == UILib::IDOK && changed)
        RefreshView();
}

void CFileSystemListView::FolderProperties() {
    // Copied because showing another folder changes the list's own path, and the old path is
    // needed below to find the parent.
    const Base::String folder = listCtrl_->get_Path();
    const Base::String name = CFolderPropertiesPage::RenameThroughSheet(listCtrl_->get_FileSystem(), folder, runProperties);
    // An empty name means that no rename took place, so neither the tree nor the list moves.
    if (name.IsNullOrEmpty())
        return;
    if (treeCtrl_ != nullptr && treeCtrl_->currentIndex().isValid()) {
        // The tree selects the renamed folder under its parent; the list follows.
        treeCtrl_->setCurrentIndex(treeCtrl_->currentIndex().parent());
        treeCtrl_->InsertNewFolder(name);
        return;
    }
    // Without a current tree node the list goes there itself: when "/a/old" is renamed to "new",
    // the parent "/a" and the new name give "/a/new".
    listCtrl_->ShowFolder(Platform::CFileSystem::Combine(Platform::CUtil::GetStringBeforeLastWack(folder), name));
}

void CFileSystemListView::MultiProperties() {
    Base::SmartPtr<CFileGroup> group = GetSelectedGroup();
    if (group.IsNull())
        return;
    CFilePropertiesDlg dialog;
    dialog.AddPage(new CMultiPropertiesPage(group->fileSystem, group->dirNames, group->fileNames));
    // Folders are added before files, whatever order the rows have in the list.
    for (const Base::String& path : *group->dirNames)
        dialog.get_ItemNames()->Add(path);
    for (const Base::String& path : *group->fileNames)
        dialog.get_ItemNames()->Add(path);
    runProperties(dialog); // nothing changes
}

void CFileSystemListView::NewFolder() {
    ZelvioLib::IFileSystem* fileSystem = listCtrl_->get_FileSystem();
    if (fileSystem == nullptr || !HasFolder())
        return;
    const Base::String folder = listCtrl_->get_Path();
    // The folder is created under a suggested name first and renamed afterwards in the list. If
    // the user leaves the editor without typing, it keeps the suggested name.
    const Base::String name = ZelvioLib::CFileSystemUtil::GetNewFolderName(fileSystem, folder);
    if (name.IsNullOrEmpty())
        return;
    if (!fileSystem->CreateFolder(Platform::CFileSystem::Combine(folder, name))) {
        ShowSystemError(Strings::IDS_CREATE_FOLDER_ERROR, fileSystem->GetLastError());
        return;
    }
    // The new folder has no row until the list is read again, so this must come before FindRow.
    // The row is -1 if the listing does not contain the name, and then no editor opens.
    RefreshView();
    const int row = listCtrl_->Model().FindRow(name);
    if (row >= 0)
        listCtrl_->EditName(row);
}

// The loaded text serves as the format, and the description of the error code is put into it.
void CFileSystemListView::ShowSystemError(UINT textId, DWORD error) {
    showMessage(Base::String::Format(Platform::CUtil::LoadString(textId), CFileNameValidator::ErrorText(error)));
}

void CFileSystemListView::contextMenuEvent(QContextMenuEvent* event) {
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key: the menu opens at the current item, or at the pane's corner.
        QAbstractItemView* view = listCtrl_->CurrentView();
        // A view without a current item gives an invalid rectangle, which selects the corner (0,
        // 0) below.
        const QRect rect = view->visualRect(view->currentIndex());
        global = view->viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint(0, 0));
    }
    const QPoint local = listCtrl_->CurrentView()->viewport()->mapFromGlobal(global);
    const int row = listCtrl_->RowAt(local);
    // The commands act on the selection, so it must match the clicked row before the menu is
    // filled and its entries enabled. With rows 1 and 3 selected, a click on row 3 keeps both,
    // while a click on row 5 selects row 5.
    if (row >= 0 && !listCtrl_->CurrentView()->selectionModel()->isSelected(listCtrl_->Model().index(row, 0)))
        listCtrl_->SelectRow(row);
    QMenu menu(this);
    if (row >= 0)
        FillItemMenu(menu);
    else
        FillSpaceMenu(menu);
    // Blocks until the menu closes, so the menu can live on the stack and its actions still fire
    // while it exists.
    menu.exec(global);
}

void CFileSystemListView::AddMenuCommand(QMenu& menu, UINT id, UINT textId) {
    QAction* action = menu.addAction(UILib::ToQString(Platform::CUtil::LoadString(textId)));
    // The enabled state and the check mark are worked out once, as the menu is built; each opening
    // builds a new menu, so they are current when it appears.
    action->setEnabled(IsCommandEnabled(id));
    // Only entries that are on become checkable, so the others appear as plain entries.
    if (IsCommandChecked(id)) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    QObject::connect(action, &QAction::triggered, this, [this, id] {
        // Tested when the entry is chosen. OnCommand checks again whether the command is enabled,
        // so a change since the menu opened does no harm on that path.
        if (sendCommand)
            sendCommand(id);
        else
            OnCommand(id);
    });
}

void CFileSystemListView::FillItemMenu(QMenu& menu) {
    AddMenuCommand(menu, ID_OPEN, Strings::IDS_MENU_OPEN);
    menu.addSeparator();
    AddMenuCommand(menu, ID_EDIT_CUT, Strings::IDS_MENU_CUT);
    AddMenuCommand(menu, ID_EDIT_COPY, Strings::IDS_MENU_COPY);
    menu.addSeparator();
    AddMenuCommand(menu, ID_DELETE, Strings::IDS_MENU_DELETE);
    AddMenuCommand(menu, ID_RENAME, Strings::IDS_MENU_RENAME);
    menu.addSeparator();
    AddMenuCommand(menu, ID_PROPERTIES, Strings::IDS_MENU_PROPERTIES);
}

void CFileSystemListView::FillSpaceMenu(QMenu& menu) {
    const auto load = [](UINT id) { return UILib::ToQString(Platform::CUtil::LoadString(id)); };
    QMenu* view = menu.addMenu(load(Strings::IDS_MENU_VIEW));
    AddMenuCommand(*view, ID_VIEW_LARGE_ICONS, Strings::IDS_MENU_LARGE_ICONS);
    AddMenuCommand(*view, ID_VIEW_SMALL_ICONS, Strings::IDS_MENU_SMALL_ICONS);
    AddMenuCommand(*view, ID_VIEW_DETAILS, Strings::IDS_MENU_DETAILS);
    QMenu* sort = menu.addMenu(load(Strings::IDS_MENU_SORT_BY));
    AddMenuCommand(*sort, ID_SORT_NAME, Strings::IDS_MENU_SORT_NAME);
    AddMenuCommand(*sort, ID_SORT_DATE, Strings::IDS_MENU_SORT_DATE);
    AddMenuCommand(*sort, ID_SORT_TYPE, Strings::IDS_MENU_SORT_TYPE);
    AddMenuCommand(*sort, ID_SORT_SIZE, Strings::IDS_MENU_SORT_SIZE);
    sort->addSeparator();
    AddMenuCommand(*sort, ID_SORT_ASCENDING, Strings::IDS_MENU_SORT_ASCENDING);
    AddMenuCommand(*sort, ID_SORT_DESCENDING, Strings::IDS_MENU_SORT_DESCENDING);
    menu.addSeparator();
    AddMenuCommand(menu, ID_REFRESH, Strings::IDS_MENU_REFRESH);
    menu.addSeparator();
    AddMenuCommand(menu, ID_EDIT_PASTE, Strings::IDS_MENU_PASTE);
    menu.addSeparator();
    QMenu* create = menu.addMenu(load(Strings::IDS_MENU_NEW));
    // The submenu is disabled together with its single entry, so it does not open on a choice that
    // cannot be made.
    create->setEnabled(IsCommandEnabled(ID_NEW_FOLDER));
    AddMenuCommand(*create, ID_NEW_FOLDER, Strings::IDS_MENU_FOLDER);
    menu.addSeparator();
    // Has the same text as the entry in the item menu but another id: here the properties are
    // those of the folder shown, not of a selected row.
    AddMenuCommand(menu, ID_FOLDER_PROPERTIES, Strings::IDS_MENU_PROPERTIES);
}

// Column and direction are checked independently, so two sort entries carry a mark at once: a list
// sorted by type, descending, marks ID_SORT_TYPE and ID_SORT_DESCENDING.
bool CFileSystemListView::IsCommandChecked(UINT id) const {
    const CFileSystemListModel& model = listCtrl_->Model();
    switch (id) {
    case ID_VIEW_LARGE_ICONS: return listCtrl_->GetViewMode() == CFileSystemListCtrl::ViewMode::LargeIcons;
    case ID_VIEW_SMALL_ICONS: return listCtrl_->GetViewMode() == CFileSystemListCtrl::ViewMode::SmallIcons;
    case ID_VIEW_DETAILS: return listCtrl_->GetViewMode() == CFileSystemListCtrl::ViewMode::Details;
    case ID_SORT_NAME:
    case ID_SORT_DATE:
    case ID_SORT_TYPE:
    case ID_SORT_SIZE: return model.get_SortColumn() == static_cast<int>(id - ID_SORT_NAME);
    case ID_SORT_ASCENDING: return model.get_SortAscending() != 0;
    case ID_SORT_DESCENDING: return model.get_SortAscending() == 0;
    default: return false;
    }
}
