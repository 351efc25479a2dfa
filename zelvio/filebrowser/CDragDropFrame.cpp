/*
 * Runs the two-row file transfer window, with the local computer's tree and list above and the
 * remote computer's below. Toolbar, menu and list commands meet in OnCommand, which passes them to
 * the active pane, to both lists or to the frame itself. File operations arrive as window messages
 * and run as engine tasks under a modal progress dialog. The link can be lost while that dialog is
 * open, so RunUserFileOperation and OnConnectionLost share transferDialog_, cutTransfer_ and
 * closing_ to tell the user once. Create has to run first, since commands are refused while there
 * is no local list.
 */
#include "filebrowser/CDragDropFrame.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CurrentSyncEngine.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CNavigationView.h"
#include "filebrowser/CTransferProgressDlg.h"
#include "filebrowser/CUserFileOperation.h"
#include "filebrowser/FileBrowserCommands.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/Registry.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/HelpNotice.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"
#include "zelvio/UiState.h"
#include "zelviolib/operations/CSyncTexts.h"
#include "zelviolib/sync/CFileOperationTask.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace Strings = FileBrowser::Strings;
using namespace FileBrowserCommands;

namespace {

// These share one number space with the ids of FileBrowserCommands: both key actions_ and are told
// apart in OnCommand, so a new value must not equal an existing one.
constexpr UINT ID_APP_EXIT = 57665;
constexpr UINT ID_HELP_FINDER = 57667;
constexpr UINT ID_ABOUT = 32789;
// The level of the lines that record a message the user was shown.
constexpr unsigned MessageLogLevel = 1;

// The commands that act on the selection or folder of one row.
bool IsPaneCommand(UINT id) {
    switch (id) {
    case ID_OPEN:
    case ID_FOLDER_PROPERTIES:
    case ID_EDIT_PASTE:
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_SELECT_ALL:
    case ID_NEW_FOLDER:
    case ID_PROPERTIES:
    case ID_DELETE:
    case ID_RENAME: return true;
    default: return false;
    }
}

// Relies on the sort ids being consecutive: every id from ID_SORT_NAME to ID_SORT_DESCENDING
// counts as a sort command, so no other command may be numbered in between.
bool IsSortCommand(UINT id) { return id >= ID_SORT_NAME && id <= ID_SORT_DESCENDING; }

// One filter is made for each file system and shared by that row's tree and list, so changing its
// two fields later reaches both.
Base::SmartPtr<ZelvioLib::CAdvancedFolderFilter> MakeFilter(ZelvioLib::IFileSystem* fileSystem, int system,
                                                            int hidden) {
    auto filter = Base::MakeSmart<ZelvioLib::CAdvancedFolderFilter>(fileSystem);
    filter->ShowSystemFolders = system;
    filter->ShowHiddenFiles = hidden;
    return filter;
}

// Used in the constructor's initializer list, so a null file system throws before the
// constructor's body registers the window or connects anything.
Base::SmartPtr<ZelvioLib::IFileSystem> Checked(Base::SmartPtr<ZelvioLib::IFileSystem> fileSystem,
                                               const char16_t* message) {
    if (fileSystem.IsNull())
        Base::Throw<Base::ArgumentNullException>(message);
    return fileSystem;
}

} // namespace

CDragDropFrame::CDragDropFrame(Base::SmartPtr<ZelvioLib::IFileSystem> LocalFS,
                               Base::SmartPtr<ZelvioLib::IFileSystem> RemoteFS, int showSystemFolders,
                               int showHiddenFiles, Base::String settingsRoot)
    : localFileSystem(Checked(LocalFS, u"Argument LocalFS is NULL")),
      remoteFileSystem(Checked(RemoteFS, u"Argument RemoteFS is NULL")),
      localFilter(MakeFilter(LocalFS.get(), showSystemFolders, showHiddenFiles)),
      remoteFilter(MakeFilter(RemoteFS.get(), showSystemFolders, showHiddenFiles)),
      showSystemFolders(showSystemFolders), showHiddenFiles(showHiddenFiles), settingsRoot(std::move(settingsRoot)) {
    setWindowTitle(QStringLiteral("Simple File Transfer"));
    UILib::CWindowHandles::Register(this);
    // Gives back the id of the button pressed; ConfirmDelete and closeEvent compare it with IDYES,
    // so a replacement has to return such an id too.
    showMessage = [this](const Base::String& text, UINT type) {
        UILib::CMessageBox box(this, text, nullptr, type, 0);
        return box.DoModal();
    };
    quitApplication = [] { QCoreApplication::exit(0); };
    // The signal covers the whole application, so it also comes for widgets outside this frame.
    // The connection is kept because the destructor has to cut it before the base class takes the
    // widgets apart.
    focusConnection_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

CDragDropFrame::~CDragDropFrame() {
    // QWidget's destructor still moves the focus; by then this is no frame any more.
    disconnect(focusConnection_);
    // The panes go after this part of the frame: none of them calls back into it.
    for (const QMetaObject::Connection& connection : paneConnections_)
        disconnect(connection);
    // These callbacks capture the frame, while the panes are child widgets that live until the
    // base destructor deletes them. Clearing the callbacks keeps a late selection change or click
    // from reaching a frame already destroyed.
    for (CFileSystemListView* list : {localListView, remoteListView})
        if (list != nullptr) {
            list->sendCommand = nullptr;
            list->ListCtrl().onSelectionChanged = nullptr;
            list->ListCtrl().onPressed = nullptr;
        }
    for (CNavigationView* navigation : {localNavigationView, remoteNavigationView})
        if (navigation != nullptr)
            navigation->onPressed = nullptr;
    ForgetFrame();
}

// Clears the shared pointer only if it still names this frame, so a second call does nothing and a
// newer frame's entry stays. Both closeEvent and the destructor call it.
void CDragDropFrame::ForgetFrame() {
    if (CUiState* state = CUiState::Get(); state != nullptr && state->get_FileBrowserFrame() == this)
        state->set_FileBrowserFrame(nullptr);
}

// Builds the widgets of both rows first and fills them afterwards, because each tree and list is
// initialized with a pointer to the other. The saved paths and the command states come last, when
// both rows are ready.
BOOL CDragDropFrame::Create() {
    CreateToolBar();
    statusBar()->addWidget(new QLabel(UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_STATUS_READY))));
    connectionLabel_ = new QLabel(UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_STATUS_CONNECTED)));
    connectionLabel_->setObjectName(QStringLiteral("connection"));
    statusBar()->addPermanentWidget(connectionLabel_);

    splitter = new QSplitter(Qt::Vertical, this);
    // Row 0 is the local computer and row 1 the remote one; NavigationView, ListView, activeRow_
    // and the loops in this class use the same numbering.
    for (int row = 0; row < 2; ++row) {
        auto* rowSplitter = new QSplitter(Qt::Horizontal, splitter);
        auto* navigation = new CNavigationView(rowSplitter);
        auto* list = new CFileSystemListView(rowSplitter);
        rowSplitter->setSizes({250, 640});
        // Only the list has a stretch factor, so extra width goes to it and the tree keeps its
        // own.
        rowSplitter->setStretchFactor(1, 1);
        (row == 0 ? localNavigationView : remoteNavigationView) = navigation;
        (row == 0 ? localListView : remoteListView) = list;
    }
    splitter->setSizes({1, 1}); // the rows share the height equally
    setCentralWidget(splitter);

    // Asked once and kept, because the name serves both the remote row's title and the key under
    // which the paths are stored.
    const Base::String remoteName = remoteFileSystem->GetComputerName();
    remoteComputerName = remoteName;
    const Base::String titles[2] = {
        Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_THIS_COMPUTER), localFileSystem->GetComputerName()),
        Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_CONNECTED_COMPUTER), remoteName)};
    for (int row = 0; row < 2; ++row) {
        ZelvioLib::IFileSystem* fileSystem = (row == 0 ? localFileSystem : remoteFileSystem).get();
        Base::SmartPtr<ZelvioLib::CAdvancedFolderFilter> filter = row == 0 ? localFilter : remoteFilter;
        CNavigationView* navigation = NavigationView(row);
        CFileSystemListView* list = ListView(row);
        // A failure ends Create at once, before paths are restored; the widgets made so far still
        // belong to the frame.
        if (!list->Initialize(fileSystem, &navigation->TreeCtrl(), this) ||
            !navigation->Initialize(titles[row], fileSystem, &list->ListCtrl(), this))
            return FALSE;
        // The filters go in before the first item is selected and the list is filled, so the first
        // listing already obeys the two show options. ConnectPane comes after that, so filling a
        // row does not run UpdateChecks through that row's own signals.
        navigation->TreeCtrl().set_FolderFilter(filter);
        list->ListCtrl().set_FolderFilter(filter);
        navigation->TreeCtrl().SelectFirstItem();
        navigation->UpdateFileList();
        ConnectPane(row);
    }
    RestorePaths();
    UpdateChecks();
    return TRUE;
}

// With settings root "Root" and a peer named "PC7" the key is "Root\Paths\PC7". A null result
// turns off both saving and restoring.
Base::String CDragDropFrame::PathsKeyName() const {
    // The name comes from the peer: one that would name another key is not used.
    if (settingsRoot.IsNullOrEmpty() || remoteComputerName.IsNullOrEmpty() ||
        remoteComputerName.View().find(u'\\') != std::u16string_view::npos)
        return Base::String::Null();
    return Base::String::Format(u"%s\\Paths\\%s", settingsRoot, remoteComputerName);
}

// Reads the selected paths from the trees, so it has to run while they still show the folders.
// OnConnectionLost does not call it, as it has emptied the remote tree by then and would store
// that in place of the last folder.
void CDragDropFrame::SavePaths() {
    const Base::String keyName = PathsKeyName();
    if (keyName.IsNullOrEmpty() || localNavigationView == nullptr)
        return;
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::CreateKey(keyName);
    if (key.IsNull())
        return;
    key->SetStringValue(u"Local", localNavigationView->TreeCtrl().GetSelectedPath());
    key->SetStringValue(u"Remote", remoteNavigationView->TreeCtrl().GetSelectedPath());
}

// Opens the key without creating it, so a first session with a peer changes nothing here. A
// missing or empty value leaves that row on the first item, which Create selected. The order of
// the names must follow the row numbers.
void CDragDropFrame::RestorePaths() {
    const Base::String keyName = PathsKeyName();
    if (keyName.IsNullOrEmpty())
        return;
    Base::SmartPtr<Platform::CRegistryKey> key = Platform::CRegistry::OpenKey(keyName);
    if (key.IsNull())
        return;
    const char16_t* names[2] = {u"Local", u"Remote"};
    for (int row = 0; row < 2; ++row) {
        Base::String path;
        if (key->GetStringValue(names[row], path) && !path.IsNullOrEmpty())
            NavigationView(row)->TreeCtrl().SelectPath(path);
    }
}

// Goes back to the earlier main window while the application keeps running: with closing_ set,
// closeEvent skips its question, RemoteCancel and Shutdown. With no earlier window, only the paths
// are saved.
void CDragDropFrame::ReturnToApp() {
    SavePaths();
    if (previousMainWindow == nullptr)
        return;
    CUiState* state = CUiState::Get();
    if (state != nullptr)
        state->get_Windows().set_MainWindow(UILib::CWindowHandles::HandleOf(previousMainWindow));
    // Shown before this window closes, so that this is not the last visible window, at whose
    // closing Qt quits by default.
    previousMainWindow->show();
    // Copied to a local so that no member of the frame is read after close().
    QWidget* previous = previousMainWindow;
    closing_ = true; // no question: the wizard comes back
    close();
    previous->activateWindow();
    if (state != nullptr)
        state->RemoteTransferInProgress(1);
}

// Takes 80 percent of the room, widened to fit the widest toolbar but never beyond the room. For a
// room of 1000 by 700 that is 800 by 560; toolbars that need 900 make it 900 wide, and toolbars
// that need 1200 make it 1000 wide. The height stays 560.
QSize CDragDropFrame::OpeningSize(const QSize& room) const {
    QSize size = room * 0.8;
    int toolbarsNeed = 0;
    // The largest width counts, not the sum, because the toolbars stand in separate rows.
    for (const QToolBar* bar : findChildren<QToolBar*>())
        toolbarsNeed = std::max(toolbarsNeed, bar->sizeHint().width());
    // The rows lie inside the window's own margins on both sides.
    const QMargins margins = contentsMargins();
    toolbarsNeed += margins.left() + margins.right();
    size.setWidth(std::min(room.width(), std::max(size.width(), toolbarsNeed)));
    return size;
}

// Entering the action in actions_ is what lets UpdateChecks keep its checked and enabled state
// current.
void CDragDropFrame::AddCommand(QToolBar* bar, UINT id, const char* text, const QKeySequence& key, bool checkable) {
    QAction* action = bar->addAction(QString::fromUtf8(text));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setCheckable(checkable);
    // Qt flips a checkable action before this signal comes, so choosing Details while it is
    // already on would switch its mark off. OnCommand ends with UpdateChecks, which restores the
    // mark from the real state. Setting the mark from code does not emit triggered, so this cannot
    // loop.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = action;
}

void CDragDropFrame::CreateToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Home"));
    bar->setMovable(false);
    AddCommand(bar, ID_RETURN_TO_APP, "Return To Main Menu", {}, false);
    bar->addSeparator();
    AddCommand(bar, ID_EDIT_PASTE, "Paste", QKeySequence(Qt::CTRL | Qt::Key_V), false);
    AddCommand(bar, ID_EDIT_CUT, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X), false);
    AddCommand(bar, ID_EDIT_COPY, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C), false);
    bar->addSeparator();
    AddCommand(bar, ID_NEW_FOLDER, "New Folder", QKeySequence(Qt::CTRL | Qt::Key_N), false);
    AddCommand(bar, ID_PROPERTIES, "Properties", QKeySequence(Qt::CTRL | Qt::Key_P), false);
    AddCommand(bar, ID_DELETE, "Delete", QKeySequence(Qt::SHIFT | Qt::Key_Delete), false);
    AddCommand(bar, ID_RENAME, "Rename", QKeySequence(Qt::CTRL | Qt::Key_R), false);
    // Selection, View and Options take a second row: one row of text buttons would
    // not fit, and the two rows of about the same width fit a screen of 640
    // device-independent pixels (1280x800 at scale 2) whole.
    addToolBarBreak();
    bar = addToolBar(QStringLiteral("View"));
    bar->setMovable(false);
    AddCommand(bar, ID_EDIT_SELECT_ALL, "Select All", QKeySequence(Qt::CTRL | Qt::Key_A), false);
    bar->addSeparator();
    AddCommand(bar, ID_VIEW_LARGE_ICONS, "Icons", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), true);
    AddCommand(bar, ID_VIEW_SMALL_ICONS, "Small Icons", QKeySequence(Qt::CTRL | Qt::Key_I), true);
    AddCommand(bar, ID_VIEW_DETAILS, "Details", QKeySequence(Qt::CTRL | Qt::Key_L), true);
    bar->addSeparator();
    AddCommand(bar, ID_SHOW_SYSTEM_FOLDERS, "Show System Folders", QKeySequence(Qt::CTRL | Qt::Key_Y), true);
    AddCommand(bar, ID_SHOW_HIDDEN_FILES, "Show Hidden Files", {}, true);
    AddCommand(bar, ID_REFRESH, "Refresh", QKeySequence(Qt::Key_F5), false);
    CreateMenu();
}

// The menu entries go into actions_ beside the toolbar's, so About is greyed out in the same way
// when it has no handler.
void CDragDropFrame::CreateMenu() {
    const auto load = [](UINT id) { return UILib::ToQString(Platform::CUtil::LoadString(id)); };
    QMenu* file = menuBar()->addMenu(load(Strings::IDS_MENU_FILE));
    const struct {
        UINT id;
        UINT text;
        QKeySequence key;
    } entries[] = {{ID_HELP_FINDER, Strings::IDS_MENU_HELP, QKeySequence(Qt::Key_F1)},
                   {ID_ABOUT, Strings::IDS_MENU_ABOUT, {}},
                   {ID_APP_EXIT, Strings::IDS_MENU_EXIT, QKeySequence(Qt::ALT | Qt::Key_F4)}};
    for (const auto& entry : entries) {
        if (entry.id == ID_APP_EXIT)
            file->addSeparator();
        QAction* action = file->addAction(load(entry.text));
        action->setObjectName(UILib::ControlName(entry.id));
        action->setShortcut(entry.key);
        // The id is copied into the lambda, because the entries array is gone once this method
        // returns.
        connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
        actions_[entry.id] = action;
    }
}

// Gives null for an id that has no action, so callers have to test the result.
QAction* CDragDropFrame::Action(UINT id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

// View and show options are read from the frame's own fields. The sort state is read from the
// local list alone, because OnCommand sends each sort command to both lists.
bool CDragDropFrame::IsCommandChecked(UINT id) const {
    switch (id) {
    case ID_VIEW_LARGE_ICONS: return viewMode == 0;
    case ID_VIEW_SMALL_ICONS: return viewMode == 1;
    case ID_VIEW_DETAILS: return viewMode == 2;
    case ID_SHOW_SYSTEM_FOLDERS: return showSystemFolders != 0;
    case ID_SHOW_HIDDEN_FILES: return showHiddenFiles != 0;
    default: break;
    }
    if (!IsSortCommand(id) || localListView == nullptr)
        return false;
    CFileSystemListModel& model = localListView->ListCtrl().Model();
    // The model's value has to be exactly 0 or 1 for this comparison: with 1, Ascending is checked
    // (1 == 1) and Descending is not (1 == 0).
    if (id == ID_SORT_ASCENDING || id == ID_SORT_DESCENDING)
        return model.get_SortAscending() == (id == ID_SORT_ASCENDING ? 1 : 0);
    // The column commands have to be numbered in the order of the model's columns: ID_SORT_NAME
    // stands for column 0 and the id after it for column 1.
    return model.get_SortColumn() == static_cast<int>(id - ID_SORT_NAME);
}

// Ties one row's list and tree to the frame, with the row number held in each callback. What is
// set here has to be undone in the destructor: the plain callbacks one by one, the Qt connections
// through paneConnections_.
void CDragDropFrame::ConnectPane(int row) {
    CFileSystemListView* list = ListView(row);
    // The list's menu commands come here as the toolbar's do, from the row it opened in.
    list->sendCommand = [this, row](UINT id) {
        activeRow_ = row;
        treeActive_ = false;
        OnCommand(id);
    };
    list->ListCtrl().onSelectionChanged = [this] { UpdateChecks(); };
    // A click makes its pane the one worked in, also where the window manager has not
    // (yet) given the window the focus back.
    const auto pressed = [this, row](bool tree) {
        activeRow_ = row;
        treeActive_ = tree;
        UpdateChecks();
    };
    list->ListCtrl().onPressed = [pressed] { pressed(false); };
    NavigationView(row)->onPressed = [pressed] { pressed(true); };
    // A model reset drops the list's selection, so the commands that depend on it have to be
    // judged again.
    paneConnections_.push_back(connect(&list->ListCtrl().Model(), &QAbstractItemModel::modelReset, this,
                                       [this] { UpdateChecks(); }));
    paneConnections_.push_back(connect(NavigationView(row)->TreeCtrl().selectionModel(),
                                       &QItemSelectionModel::currentChanged, this, [this] { UpdateChecks(); }));
}

// Asks the pane that OnCommand would send the command to: the tree if it is active and knows the
// command, otherwise the list of the active row. The two methods have to keep to the same choice,
// or a button would be enabled for one pane and act on another. Commands that belong to no pane
// are enabled, except About, which needs a handler.
bool CDragDropFrame::IsCommandEnabled(UINT id) const {
    if (id == ID_ABOUT)
        return static_cast<bool>(showAbout);
    if (!IsPaneCommand(id) || localListView == nullptr)
        return true;
    if (treeActive_ && CNavigationView::Handles(id))
        return NavigationView(activeRow_)->IsCommandEnabled(id);
    return ListView(activeRow_)->IsCommandEnabled(id);
}

// Brings every action in line with the present state. It runs after commands, clicks, focus
// changes and selection changes, so a state that the checks read needs no update code of its own.
void CDragDropFrame::UpdateChecks() {
    for (auto& [id, action] : actions_) {
        if (action->isCheckable())
            action->setChecked(IsCommandChecked(id));
        // Disabling an action turns off its shortcut too, so Ctrl+V does nothing through the frame
        // while Paste is disabled.
        action->setEnabled(IsCommandEnabled(id));
    }
    // Has to follow the loop, which has just enabled this command as one that belongs to no pane.
    if (QAction* back = Action(ID_RETURN_TO_APP))
        back->setEnabled(previousMainWindow != nullptr);
}

// Focus that goes nowhere or outside the four panes leaves the active pane as it was, so a command
// chosen from the toolbar or menu still acts on the pane last worked in.
void CDragDropFrame::OnFocusChanged(QWidget* now) {
    for (int row = 0; row < 2 && now != nullptr; ++row) {
        // The tree stands at index 0 and the list at 1, which is why treeActive_ is set from pane
        // == 0 below.
        QWidget* panes[2] = {NavigationView(row), ListView(row)};
        for (int pane = 0; pane < 2; ++pane)
            if (panes[pane] != nullptr && (panes[pane] == now || panes[pane]->isAncestorOf(now))) {
                activeRow_ = row;
                treeActive_ = pane == 0;
            }
    }
    UpdateChecks();
}

// Returns whether someone took the command; before Create has made the lists the answer is false
// for every id.
bool CDragDropFrame::OnCommand(UINT id) {
    if (localListView == nullptr)
        return false;
    bool handled = true;
    if (IsPaneCommand(id)) {
        // The tree takes the folder commands it knows; the rest go to the row's list.
        handled = (treeActive_ && NavigationView(activeRow_)->OnCommand(id)) || ListView(activeRow_)->OnCommand(id);
    } else if (IsSortCommand(id)) {
        // Both lists get the same sort command, which is what allows IsCommandChecked to look at
        // one of them.
        localListView->OnCommand(id);
        remoteListView->OnCommand(id);
    } else {
        switch (id) {
        case ID_VIEW_LARGE_ICONS: SetViewMode(0); break;
        case ID_VIEW_SMALL_ICONS: SetViewMode(1); break;
        case ID_VIEW_DETAILS: SetViewMode(2); break;
        case ID_SHOW_SYSTEM_FOLDERS: ToggleOption(showSystemFolders); break;
        case ID_SHOW_HIDDEN_FILES: ToggleOption(showHiddenFiles); break;
        case ID_REFRESH: Refresh(); break;
        // Goes through closeEvent, so the user is asked first and may still keep the window open.
        case ID_APP_EXIT: close(); break;
        case ID_HELP_FINDER: UILib::CHelpNotice::Show(this); break;
        case ID_ABOUT:
            if (showAbout)
                showAbout();
            break;
        // Returns without UpdateChecks, because the frame may have closed by now.
        case ID_RETURN_TO_APP: ReturnToApp(); return true;
        default: handled = false;
        }
    }
    UpdateChecks();
    return handled;
}

// The mode is an index into ids and has to be 0, 1 or 2, in the same order that IsCommandChecked
// compares it with.
void CDragDropFrame::SetViewMode(int mode) {
    viewMode = mode;
    const UINT ids[] = {ID_VIEW_LARGE_ICONS, ID_VIEW_SMALL_ICONS, ID_VIEW_DETAILS};
    localListView->OnCommand(ids[mode]);
    remoteListView->OnCommand(ids[mode]);
}

// The flag is a reference to showSystemFolders or showHiddenFiles itself, so it has to be flipped
// before the loop copies both fields into the filters. Refresh then reads the folders again under
// the new filter.
void CDragDropFrame::ToggleOption(int& flag) {
    flag = flag ? 0 : 1;
    for (const auto& filter : {localFilter, remoteFilter}) {
        filter->ShowSystemFolders = showSystemFolders;
        filter->ShowHiddenFiles = showHiddenFiles;
    }
    Refresh();
}

void CDragDropFrame::Refresh() {
    for (CNavigationView* navigation : {localNavigationView, remoteNavigationView}) {
        // The list does not follow the tree's selection while the tree is read again, so passing
        // selections do not reload it; UpdateFileList then fills it once.
        navigation->set_FollowSelection(0);
        navigation->TreeCtrl().Refresh();
        navigation->set_FollowSelection(1);
        navigation->UpdateFileList();
    }
}

// Says nothing for a count of zero or for a type other than copy and move. One link has a text of
// its own, and several links from one folder another. For 5 links from 2 folders, the move text
// gets 5, 2 and the log path, while the copy text gets 5 and the log path. The arguments have to
// match the placeholders in each string.
void CDragDropFrame::TellLinksPassedOver(int type, int count, int folders) {
    if (count <= 0 || (type != OperationCopy && type != OperationMove))
        return;
    const bool move = type == OperationMove;
    const Base::String log = Platform::CUtil::GetLogFilePath();
    const Base::String links = Platform::CUtil::FormatNumber(count);
    Base::String text;
    if (count == 1)
        text = Base::String::Format(
            Platform::CUtil::LoadString(move ? Strings::IDS_LINKS_NOT_MOVED_ONE : Strings::IDS_LINKS_NOT_COPIED_ONE),
            log);
    else if (folders <= 1)
        text = Base::String::Format(Platform::CUtil::LoadString(move ? Strings::IDS_LINKS_NOT_MOVED_ONE_FOLDER
                                                                     : Strings::IDS_LINKS_NOT_COPIED_ONE_FOLDER),
                                    links, log);
    else if (move)
        text = Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_LINKS_NOT_MOVED), links,
                                    Platform::CUtil::FormatNumber(folders), log);
    else
        text = Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_LINKS_NOT_COPIED), links, log);
    showMessage(text, UILib::MB_OK | UILib::MB_ICONINFORMATION);
}

// Returns 1 only if the user answers Yes. Another type of operation, a missing file group or an
// empty one gives 0 without a question.
int CDragDropFrame::ConfirmDelete(CUserFileOperation* Op) {
    if (Op == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Op is NULL");
    if (Op->get_Type() != OperationDelete || Op->get_FileGroup().IsNull())
        return 0;
    const Base::SmartPtr<CFileGroup> group = Op->get_FileGroup();
    // Folders and files count together: two folders and one file are shown as 3 items, while a
    // single file a.txt is named as 'a.txt'.
    const int count = group->dirNames->get_Count() + group->fileNames->get_Count();
    Base::String subject = u"";
    if (count >= 2)
        subject = Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_ITEMS_SELECTED), count);
    else if (count == 1)
        subject = Base::String::Format(u"'%s'", group->dirNames->get_Count() > 0 ? group->dirNames->get_Item(0)
                                                                                 : group->fileNames->get_Item(0));
    if (subject.IsNullOrEmpty())
        return 0;
    // A delete moves the items to the Trash of the computer that holds them: the
    // question says which.
    const UINT question = group->fileSystem == localFileSystem.get() ? Strings::IDS_CONFIRM_DELETE
                                                                      : Strings::IDS_CONFIRM_DELETE_REMOTE;
    const Base::String text = Base::String::Format(Platform::CUtil::LoadString(question), subject);
    return showMessage(text, UILib::MB_YESNO | UILib::MB_ICONEXCLAMATION) == UILib::IDYES ? 1 : 0;
}

// Runs one operation from the question to the closing messages and returns only when its dialog is
// done. The result is 2 after a move that got as far as the last step and 0 in every other case.
LRESULT CDragDropFrame::RunUserFileOperation(CUserFileOperation* op) {
    if (op == nullptr)
        return 0;
    if (op->get_Type() == OperationDelete && !ConfirmDelete(op))
        return 0;
    // A null list and an empty one differ: null brings a message to the user, while an empty list
    // ends the operation silently.
    Base::SmartPtr<CUserFileOperation::OperationList> operations = op->GetFileOperations();
    if (operations.IsNull()) {
        showMessage(Platform::CUtil::LoadString(Strings::IDS_TRANSFER_SOURCES_GONE), UILib::MB_OK | UILib::MB_ICONEXCLAMATION);
        return 0;
    }
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = CurrentSyncEngine(syncEngine);
    if (operations->get_Count() == 0 || engine.IsNull())
        return 0;
    // TellWhatWasLeft and UnfinishedTransferText later read their numbers from the engine's
    // current task, so the task is made here before the operations are added to it.
    engine->CreateFileOperationTask();
    for (const auto& operation : *operations)
        engine->get_FileOperationTask()->get_Operations()->Add(operation);
    // Set before the dialog opens, because OnConnectionLost can run while it is open and picks its
    // text by this type.
    transferType_ = op->get_Type();
    bool canceled = false;
    {
        CTransferProgressDlg dialog(engine->get_FileOperationTask());
        // Valid only while the dialog runs, so OnConnectionLost can tell from it whether there is
        // a transfer to cancel. It is cleared before the dialog object goes out of scope.
        transferDialog_ = &dialog;
        canceled = dialog.DoModal() == UILib::IDCANCEL;
        transferDialog_ = nullptr;
    }
    // The loss was told already, and the window is closing.
    if (closing_)
        return 0;
    // The transfer broke off as the link went: the message of the loss, still to come,
    // tells what it left undone.
    CUiState* state = CUiState::Get();
    // With no UI state to ask, the link counts as up.
    const bool connected = state == nullptr || state->IsConnected() != 0;
    // Set anew after each transfer, so a loss that comes later does not repeat the text of an
    // earlier one.
    cutTransfer_ = connected ? Base::String() : UnfinishedTransferText();
    // Each folder operation carries one folder the user chose, with all it holds.
    int linksPassedOver = 0;
    int foldersWithLinks = 0;
    // Operations without links are not counted as folders: link counts of 3, 0 and 2 give 5 links
    // in 2 folders.
    for (const auto& operation : *operations)
        if (const int links = operation->get_LinksPassedOver()) {
            linksPassedOver += links;
            ++foldersWithLinks;
        }
    // A copy that left files tells how many (one the link cut, with the loss).
    if (connected)
        TellWhatWasLeft(op->get_Type(), canceled, linksPassedOver > 0);
    TellLinksPassedOver(op->get_Type(), linksPassedOver, foldersWithLinks);
    // A move takes items away from one side and adds them to another, so both rows are read again.
    if (op->get_Type() == OperationMove) {
        Refresh();
        return 2;
    }
    return 0;
}

// A running transfer is canceled and waited for before the application is told to quit, so it is
// not still at work when the event loop ends. The wait holds up this thread, hence the wait
// cursor.
void CDragDropFrame::Shutdown() {
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = CurrentSyncEngine(syncEngine);
    if (!engine.IsNull() && engine->get_FileOperationTask() && engine->get_FileOperationTask()->IsRunning()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        engine->get_FileOperationTask()->CancelAndWait();
        QApplication::restoreOverrideCursor();
    }
    quitApplication();
}

// closing_ tells whether the decision was made already. If it is false, the user is asked, and a
// No leaves it false so that the next attempt asks again. If ReturnToApp or OnConnectionLost has
// set it, the window closes without a question and without a second Shutdown.
void CDragDropFrame::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        if (showMessage(Platform::CUtil::LoadString(Strings::IDS_QUERY_CLOSE),
                        UILib::MB_YESNO | UILib::MB_ICONQUESTION) != UILib::IDYES) {
            event->ignore();
            return;
        }
        // Set before Shutdown cancels a running transfer, so that RunUserFileOperation stays
        // silent when its dialog returns.
        closing_ = true;
        SavePaths();
        if (CUiState* state = CUiState::Get())
            state->RemoteCancel();
        Shutdown();
    }
    ForgetFrame();
    event->accept();
}

LRESULT CDragDropFrame::OnWindowMessage(Platform::CWindowMessage& message) {
    switch (message.message) {
    case CFileSystemListView::WM_USER_FILE_OPERATION:
        // The message carries a bare pointer, so the sender has to keep the operation alive until
        // this call returns.
        return RunUserFileOperation(reinterpret_cast<CUserFileOperation*>(message.wParam));
    case WM_USER_CONNECTION_LOST:
        OnConnectionLost();
        return 0;
    default: return 0;
    }
}

// Reports files that a copy or move left behind, using the account of the engine's current task.
// It stays silent when nothing was left, for other types of operation and when there is no task.
void CDragDropFrame::TellWhatWasLeft(int type, bool canceled, bool linksPassedOver) {
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = CurrentSyncEngine(syncEngine);
    const auto task = engine.IsNull() ? nullptr : engine->get_FileOperationTask();
    if ((type != OperationCopy && type != OperationMove) || task.IsNull())
        return;
    const ZelvioLib::CopyAccount account = task->get_Account();
    const bool move = type == OperationMove;
    // A move's copy whose source stayed is not moved.
    const ZelvioLib::FileCount kept = move ? account.sourcesKept : ZelvioLib::FileCount();
    // Adds up three causes: with 2 files not copied, 3 not reached and 1 source kept by a move, 6
    // files are left. For a copy the kept part is zero.
    const ZelvioLib::FileCount left {account.notCopied.files + account.notReached.files + kept.files,
                                     account.notCopied.bytes + account.notReached.bytes + kept.bytes};
    if (left.files == 0)
        return;
    // A cancel counts whether it came from the dialog's result or from an answer given during the
    // transfer.
    const bool stopped = canceled || task->get_CanceledByAnswer();
    // Without a cancel, files that were merely not reached bring no message; a copy must have
    // failed or a source must have stayed.
    if (!stopped && account.notCopied.files == 0 && kept.files == 0)
        return;
    // Folders a move kept only because of the links in them are told with the links.
    if (!stopped && account.notCopied.files == 0 && account.notReached.files == 0 && linksPassedOver &&
        (!move || account.sourcesKeptAtTheEnd.files == 0))
        return;
    using ZelvioLib::CSyncTexts;
    const UINT id = stopped ? (move ? Strings::IDS_MOVE_CANCELED : Strings::IDS_COPY_CANCELED)
                            : (move ? Strings::IDS_MOVE_INCOMPLETE : Strings::IDS_COPY_INCOMPLETE);
    Base::String text;
    if (stopped) {
        text = Base::String::Format(Platform::CUtil::LoadString(id), CSyncTexts::CountOfFiles(left.files, left.bytes));
    } else {
        // Kept files are already part of what is left, so they are taken off what was reached: 10
        // files reached with 1 source kept gives 9 done, in files and in bytes alike.
        const ZelvioLib::FileCount done {account.reached.files - kept.files, account.reached.bytes - kept.bytes};
        text = Base::String::Format(Platform::CUtil::LoadString(id), CSyncTexts::CountOfFiles(done.files, done.bytes),
                                    CSyncTexts::CountOfFiles(left.files, left.bytes));
    }
    // Added after either form of the text, to say how much of the remainder is files whose source
    // stayed.
    if (kept.files != 0)
        text = Base::String::Concat(text, Base::String::Format(Platform::CUtil::LoadString(Strings::IDS_MOVE_SOURCES_KEPT),
                                                               CSyncTexts::CountOfFiles(kept.files, kept.bytes)));
    // As the wizard's messages, in the log too.
    Base::CLog::Instance().Write(MessageLogLevel, u"Message %u: %s", id, text);
    showMessage(text, UILib::MB_OK | UILib::MB_ICONINFORMATION);
}

// Empty when there is no task or nothing is unfinished, and callers take that as nothing to add.
// Otherwise the text gets the unfinished number first and the total of operations second, for
// example 2 and 5. A type that is neither move nor delete takes the copy text.
Base::String CDragDropFrame::UnfinishedTransferText() const {
    Base::SmartPtr<ZelvioLib::CSyncEngine> engine = CurrentSyncEngine(syncEngine);
    const auto task = engine.IsNull() ? nullptr : engine->get_FileOperationTask();
    if (task.IsNull() || task->get_Unfinished() <= 0)
        return Base::String();
    const UINT text = transferType_ == OperationMove     ? Strings::IDS_MOVE_NOT_FINISHED
                      : transferType_ == OperationDelete ? Strings::IDS_DELETE_NOT_FINISHED
                                                          : Strings::IDS_COPY_NOT_FINISHED;
    return Base::String::Format(Platform::CUtil::LoadString(text), task->get_Unfinished(),
                                task->get_Operations()->get_Count());
}

// Ends the session after the link has gone: the remote row is emptied, a running transfer
// canceled, the user told, and the window closed. It may run inside the progress dialog's event
// loop, in which case RunUserFileOperation goes on only after this method returns and then finds
// closing_ set.
void CDragDropFrame::OnConnectionLost() {
    if (connectionLabel_ != nullptr) {
        connectionLabel_->setText(UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_STATUS_CONNECTION_LOST)));
        // Painted at once instead of at the next turn of the event loop, so the label is right
        // before the steps that follow.
        connectionLabel_->repaint();
    }
    if (CUiState* state = CUiState::Get())
        state->Disconnect();
    // The other PC's pane shows nothing of a peer that is gone, behind the message too.
    remoteNavigationView->set_FollowSelection(0);
    remoteNavigationView->TreeCtrl().Model().Clear();
    remoteListView->ListCtrl().ShowFolder(Base::String());
    // The running transfer ends without a question: its questions are about a peer
    // that is gone. The loss is the one message the user sees, and it tells what the
    // transfer left undone.
    if (transferDialog_ != nullptr) {
        transferDialog_->CancelTransfer();
        // Taken here because RunUserFileOperation has not yet had the chance to set it. If its
        // dialog had already ended, the text it stored is used below.
        cutTransfer_ = UnfinishedTransferText();
    }
    // The message of the loss goes to the log too, as the wizard's messages do.
    const UINT textId = CUiState::TextForLink(Strings::IDS_COPY_CONNECTION_LOST, Strings::IDS_COPY_CONNECTION_LOST_NETWORK);
    const Base::String lost = Platform::CUtil::LoadString(textId);
    // With an unfinished transfer, the message is the text of the loss, a blank line and then what
    // was left undone; otherwise it is the loss alone.
    const Base::String message =
        cutTransfer_.IsNullOrEmpty() ? lost : Base::String::Format(u"%s\n\n%s", lost, cutTransfer_);
    Base::CLog::Instance().Write(MessageLogLevel, u"Message %u: %s", textId, message);
    showMessage(message, UILib::MB_OK | UILib::MB_ICONEXCLAMATION);
    // Has to be set before close(), so that closeEvent neither asks the user nor runs Shutdown
    // again.
    closing_ = true;
    Shutdown();
    close();
}
