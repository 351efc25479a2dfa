/*
 * Shows one computer's folder tree under a caption and turns what the user does there into folder
 * commands, drags, drops and renames in place. Menu entries and outside callers enter through
 * OnCommand, which asks IsCommandEnabled before it runs a private handler. Paste, Delete and drops
 * go to menuOwner_ as user file operations, and this view refreshes itself afterwards unless the
 * answer is 2. New folders and renames use the file system or the tree directly. Commands work on
 * the tree's current node, so code that means another node must make it current first, and
 * Initialize must come before them all.
 */
#include "filebrowser/CNavigationView.h"

#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileDrag.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CFilePropertiesDlg.h"
#include "filebrowser/CFileSystemListCtrl.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CFolderPropertiesPage.h"
#include "filebrowser/CUserFileOperation.h"
#include "filebrowser/FileBrowserCommands.h"
#include "filebrowser/FileBrowserStrings.h"
#include "filebrowser/SendUserFileOperation.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "zelviolib/model/CFileSystemUtil.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

// dropTarget_ is built from tree_, and members are initialized in the order the class declares
// them, so tree_ must stay declared before dropTarget_.
CNavigationView::CNavigationView(QWidget* parent)
    : QWidget(parent), tree_(new CFileSystemTreeCtrl(this)), dropTarget_(tree_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    captionLabel_ = new QLabel(UILib::ToQString(caption_), this);
    captionLabel_->setTextFormat(Qt::PlainText); // computer names are shown as they are
    captionLabel_->setFixedHeight(CaptionHeight);
    captionLabel_->setContentsMargins(5, 0, 5, 0);
    captionLabel_->setAutoFillBackground(true);
    captionLabel_->setStyleSheet(QStringLiteral("QLabel { background: #dbe4f0; color: #1e395b; }"));
    tree_->setObjectName(UILib::ControlName(IdTree));
    layout->addWidget(captionLabel_);
    layout->addWidget(tree_, 1);
    showMessage = [this](const Base::String& text) {
        // Every message here is a refusal or a failure.
        UILib::CMessageBox box(this, text, nullptr, UILib::MB_OK | UILib::MB_ICONEXCLAMATION, 0);
        box.DoModal();
    };
    runProperties = [](CFilePropertiesDlg& dialog) { return dialog.DoModal(); };
    // followSelection_ is read at each change, so the frame can silence the list for a while
    // without taking this callback away.
    tree_->onSelectedPathChanged = [this](const Base::String&) {
        if (followSelection_)
            UpdateFileList();
    };
    tree_->setItemDelegate(&editDelegate_);
    // CommitRename finds the node through the tree's current index, so the first argument is not
    // needed. Its result tells the delegate whether the editor may close.
    editDelegate_.onCommit = [this](int, const Base::String& text) { return CommitRename(text); };
    dropTarget_.onOperation = [this](CUserFileOperation* operation, const QModelIndex& node) {
        OnDropped(operation, node);
    };
    tree_->setDragEnabled(false); // drags go through the drag slots, started here
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    // Qt sends an item view's mouse and drag events to its viewport, so the filter sits there and
    // not on the tree itself.
    tree_->viewport()->installEventFilter(this);
}

CNavigationView::~CNavigationView() {
    // The tree uses the delegate, a member that goes before the base class would
    // delete its children: the tree goes first, unwatched.
    tree_->viewport()->removeEventFilter(this);
    // An editor still open must not reach CommitRename while the tree is being destroyed.
    editDelegate_.onCommit = nullptr;
    delete tree_;
}

// The list and the menu owner are kept as plain pointers and are not deleted here. They are set
// before the tree is initialized, so a folder selected during that call can already be listed.
BOOL CNavigationView::Initialize(const Base::String& caption, ZelvioLib::IFileSystem* fileSystem,
                                 CFileSystemListCtrl* listCtrl, QWidget* menuOwner) {
    caption_ = caption;
    captionLabel_->setText(UILib::ToQString(caption_));
    listCtrl_ = listCtrl;
    menuOwner_ = menuOwner;
    return tree_->Initialize(fileSystem);
}

void CNavigationView::UpdateFileList() {
    // Before Initialize, or when no list was given, a selection has nowhere to be shown.
    if (listCtrl_ == nullptr)
        return;
    listCtrl_->setUpdatesEnabled(false);
    listCtrl_->ShowFolder(tree_->GetSelectedPath());
    listCtrl_->setUpdatesEnabled(true);
    listCtrl_->update();
}

bool CNavigationView::IsFolderNode() const {
    // Top-level nodes are the drives: never cut, copied, deleted or inspected.
    const QModelIndex current = tree_->currentIndex();
    return current.isValid() && current.parent().isValid();
}

bool CNavigationView::IsCommandEnabled(UINT id) const {
    using namespace FileBrowserCommands;
    const bool hasPath = !tree_->GetSelectedPath().IsNullOrEmpty();
    switch (id) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_DELETE:
    case ID_RENAME:
    case ID_PROPERTIES: return IsFolderNode();
    // The clipboard slots are static and shared by all panes, so a Cut or Copy made elsewhere
    // enables Paste here too. A drive root passes as well, as only a destination path is needed.
    case ID_EDIT_PASTE: return hasPath && !CDragDropSlots::get_ClipboardItems().IsNull();
    case ID_NEW_FOLDER: return hasPath;
    default: return false;
    }
}

bool CNavigationView::Handles(UINT id) {
    using namespace FileBrowserCommands;
    switch (id) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_DELETE:
    case ID_RENAME:
    case ID_PROPERTIES:
    case ID_NEW_FOLDER: return true;
    default: return false;
    }
}

bool CNavigationView::OnCommand(UINT id) {
    using namespace FileBrowserCommands;
    if (!Handles(id))
        return false;
    // A known but disabled command still counts as handled: Delete on a drive root does nothing
    // and returns true, so the caller does not take it for a command the tree does not know.
    if (!IsCommandEnabled(id))
        return true;
    switch (id) {
    case ID_EDIT_COPY: CutOrCopy(0); break;
    case ID_EDIT_CUT: CutOrCopy(1); break;
    case ID_EDIT_PASTE: Paste(); break;
    case ID_DELETE: Delete(); break;
    case ID_PROPERTIES: Properties(); break;
    case ID_RENAME: Rename(); break;
    // Handles has let only its seven ids through and six have a case above, so this is
    // ID_NEW_FOLDER. An id added to Handles without its own case here would create a folder.
    default: NewFolder(); break;
    }
    return true;
}

// Wraps the selected path as the only folder of a group. The list of files is empty, not null.
Base::SmartPtr<CFileGroup> CNavigationView::SelectedFolderGroup() const {
    auto folders = Base::MakeSmart<Base::List<Base::String>>();
    folders->Add(tree_->GetSelectedPath());
    return Base::MakeSmart<CFileGroup>(Base::MakeSmart<Base::List<Base::String>>(), folders,
                                       tree_->Model().get_FileSystem());
}

// The operation arrives as a bare pointer, so a reference is held here until the owner window has
// answered.
LRESULT CNavigationView::Send(CUserFileOperation* operation) {
    Base::SmartPtr<CUserFileOperation> held(operation);
    return SendUserFileOperation(menuOwner_, operation);
}

// The flag decides what a later Paste does: 1 makes it a move, 0 a copy.
void CNavigationView::CutOrCopy(int cut) { CDragDropSlots::SetClipboard(SelectedFolderGroup(), cut); }

void CNavigationView::Paste() {
    // Both the group and the cut flag must be read before the clipboard is cleared below.
    Base::SmartPtr<CFileGroup> group = CDragDropSlots::get_ClipboardItems();
    const int cut = CDragDropSlots::get_ClipboardIsCut();
    // One Cut or Copy serves one Paste, also when it is refused.
    CDragDropSlots::ClearClipboard();
    Base::SmartPtr<CUserFileOperation> operation =
        CUserFileOperation::MakeTransfer(group, tree_->GetSelectedPath(), tree_->Model().get_FileSystem());
    if (!operation->Validate())
        return;
    operation->set_Type(cut ? OperationMove : OperationCopy);
    // The answer 2 means that the frame has refreshed everything already; after any other answer
    // the node and the list are brought up to date here.
    if (Send(operation) != 2) {
        tree_->RefreshItem(tree_->currentIndex());
        UpdateFileList();
    }
}

void CNavigationView::Delete() {
    // Taken before the operation runs, while the folder to delete is still the current node.
    const QModelIndex parent = tree_->currentIndex().parent();
    auto operation = Base::MakeSmart<CUserFileOperation>();
    operation->set_FileGroup(SelectedFolderGroup());
    operation->set_Type(OperationDelete);
    if (Send(operation) != 2) {
        // The selection leaves the deleted folder before its parent is listed again. This change
        // of selection also updates the file list while the view follows it, so there is no call
        // to UpdateFileList here.
        tree_->setCurrentIndex(parent);
        tree_->RefreshItem(parent);
    }
}

// Creates the folder on disk under a generated name first, then adds its node and opens the editor
// on it. A user who leaves the editor unchanged keeps the generated name.
void CNavigationView::NewFolder() {
    ZelvioLib::IFileSystem* fileSystem = tree_->Model().get_FileSystem();
    const Base::String path = tree_->GetSelectedPath();
    const Base::String name = ZelvioLib::CFileSystemUtil::GetNewFolderName(fileSystem, path);
    if (name.IsNullOrEmpty())
        return;
    if (!fileSystem->CreateFolder(Platform::CFileSystem::Combine(path, name))) {
        showMessage(Base::String::Format(Platform::CUtil::LoadString(FileBrowser::Strings::IDS_CREATE_FOLDER_ERROR),
                                         CFileNameValidator::ErrorText(fileSystem->GetLastError())));
        return;
    }
    if (tree_->InsertNewFolder(name).isValid()) {
        tree_->setFocus();
        // Rename edits the current node, so this relies on InsertNewFolder having selected the
        // node it added.
        Rename();
    }
}

void CNavigationView::Rename() {
    const QModelIndex node = tree_->currentIndex();
    if (node.isValid())
        tree_->edit(node);
}

bool CNavigationView::CommitRename(const Base::String& text) {
    const QModelIndex node = tree_->currentIndex();
    // True lets the editor close with nothing done: an empty or unchanged name never reaches the
    // file system.
    if (!node.isValid() || text.IsNullOrEmpty() || text == UILib::FromQString(node.data().toString()))
        return true;
    // Checked before the file system is asked, so a bad name gets its own message and the user can
    // correct the text in the open editor.
    const CFileNameValidator::Verdict verdict = CFileNameValidator::Check(text);
    if (verdict != CFileNameValidator::Verdict::Valid) {
        showMessage(CFileNameValidator::RefusalText(verdict, CFileNameValidator::ItemKind::Folder));
        return false;
    }
    ZelvioLib::IFileSystem* fileSystem = tree_->Model().get_FileSystem();
    if (!tree_->RenameItem(node, text) && fileSystem->GetLastError() != 0) {
        showMessage(Base::String::Format(Platform::CUtil::LoadString(FileBrowser::Strings::IDS_RENAME_ERROR),
                                         CFileNameValidator::ErrorText(fileSystem->GetLastError())));
        return false;
    }
    // The selected path now ends in the new name, so the list is filled again from it.
    UpdateFileList();
    return true;
}

std::string CNavigationView::StartDrag() {
    return IsFolderNode() ? CDragDropSlots::StartDrag(SelectedFolderGroup()) : std::string();
}

void CNavigationView::OnDropped(CUserFileOperation* operation, const QModelIndex& node) {
    // The tree may change while the operation is carried out. A persistent index follows its node
    // through such changes and turns invalid if the node goes, which a plain index would not.
    const QPersistentModelIndex target(node);
    if (Send(operation) != 2 && target.isValid()) {
        tree_->RefreshItem(target);
        UpdateFileList();
    }
}

bool CNavigationView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Remembered because the pointer may be over another node by the time it has moved far
        // enough to start a drag.
        pressPoint_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (onPressed)
            onPressed();
        return false; // the tree selects the node as usual
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex pressed = tree_->indexAt(pressPoint_);
        // The distance is the horizontal and vertical movement added up. With Qt's usual start
        // distance of 10, a move of 6 across and 4 down starts a drag, while 5 and 4 is left to
        // the tree.
        if ((mouse->buttons() & Qt::LeftButton) == 0 || !pressed.isValid() ||
            (mouse->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return false;
        // StartDrag takes the selected folder, so the pressed node has to be the current one
        // first.
        tree_->setCurrentIndex(pressed);
        const std::string token = StartDrag();
        if (!token.empty())
            CFileDrag::Run(tree_, token, pressed.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
        // The move is consumed even when the token is empty, as for a drive, so the tree does not
        // act on it by itself.
        return true;
    }
    // The remaining events are offered to the drop side, whose result decides whether the tree
    // still sees them.
    default: return CFileDrag::Dispatch(event, dropTarget_);
    }
}

// The sheet does the renaming itself and gives back the new name, or an empty one when there is
// nothing to update in the tree.
void CNavigationView::Properties() {
    const Base::String name =
        CFolderPropertiesPage::RenameThroughSheet(tree_->Model().get_FileSystem(), tree_->GetSelectedPath(), runProperties);
    if (name.IsNullOrEmpty())
        return;
    // InsertNewFolder adds below the current node, so the parent of the renamed folder is selected
    // first.
    tree_->setCurrentIndex(tree_->currentIndex().parent());
    tree_->InsertNewFolder(name);
}

void CNavigationView::contextMenuEvent(QContextMenuEvent* event) {
    using namespace FileBrowserCommands;
    // indexAt expects viewport coordinates, while the event carries its position relative to a
    // widget or the screen.
    const QPoint point = tree_->viewport()->mapFromGlobal(event->globalPos());
    const QModelIndex node = tree_->indexAt(point);
    if (!node.isValid())
        return;
    // The commands and their enabled state depend on the current node, so it must be the clicked
    // one before the entries are built.
    tree_->setCurrentIndex(node);
    QMenu menu(this);
    QAction* expand = menu.addAction(tree_->isExpanded(node) ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    menu.setDefaultAction(expand);
    connect(expand, &QAction::triggered, this, [this, node] { tree_->setExpanded(node, !tree_->isExpanded(node)); });
    // The separators give the groups Expand, Cut and Copy, Delete and Rename, and Properties. On a
    // drive root every entry of this table is disabled.
    const struct {
        UINT id;
        const char* text;
        bool separatorBefore;
    } entries[] = {{ID_EDIT_CUT, "Cut", true}, {ID_EDIT_COPY, "Copy", false}, {ID_DELETE, "Delete", true},
                   {ID_RENAME, "Rename", false}, {ID_PROPERTIES, "Properties", true}};
    for (const auto& entry : entries) {
        if (entry.separatorBefore)
            menu.addSeparator();
        QAction* action = menu.addAction(QString::fromLatin1(entry.text));
        action->setEnabled(IsCommandEnabled(entry.id));
        // The id is copied into the lambda, as entry is a reference that ends with its turn of the
        // loop.
        connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
    }
    menu.exec(event->globalPos());
}
