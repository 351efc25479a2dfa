#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "filebrowser/UserFileOperationType.h"
#include "uilib/MessageTarget.h"
#include "zelviolib/sync/CAdvancedFolderFilter.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/model/IFileSystem.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <vector>

class CFileSystemListView;
class CNavigationView;
class CUserFileOperation;
class CTransferProgressDlg;
class QAction;
class QLabel;
class QSplitter;

// The "Simple File Transfer" window: this PC's folder tree and file list in the upper
// row, the connected PC's in the lower one, in nested splitters, under a toolbar with
// the groups Navigation, Clipboard, Actions, View and Options, and a File menu with
// Help, About and Exit. Pane commands go to
// the row the user worked in last; view, sort and option commands change both rows.
// Every user file operation the panes send (WM_USER+308) runs here, through the sync
// engine's file-operation task and the transfer dialog; a delete is confirmed first.
// Closing asks, tells the peer to cancel and ends the program; the UI state forgets
// the frame when it closes. UI thread only.
class CDragDropFrame : public QMainWindow, public UILib::IMessageTarget {
public:
    static constexpr UINT WM_USER_CONNECTION_LOST = WM_USER + 302;
    static constexpr UINT ID_RETURN_TO_APP = 32852;
    static constexpr UINT ID_SHOW_SYSTEM_FOLDERS = 32797;
    static constexpr UINT ID_SHOW_HIDDEN_FILES = 32839;

    // Null file systems throw ArgumentNullException "Argument LocalFS is NULL", then
    // "Argument RemoteFS is NULL".
    CDragDropFrame(Base::SmartPtr<ZelvioLib::IFileSystem> LocalFS, Base::SmartPtr<ZelvioLib::IFileSystem> RemoteFS,
                   int showSystemFolders, int showHiddenFiles, Base::String settingsRoot);
    ~CDragDropFrame() override;

    // Builds the panes and fills both rows from their first drive.
    BOOL Create();
    // The size to open at on a screen whose free area is `room` (after Create): most
    // of the screen, as a new window's default, widened to show each toolbar row whole
    // where the screen has room for it.
    QSize OpeningSize(const QSize& room) const;

    // Carries out a command (FileBrowserCommands and the frame's own ids); false for one
    // it does not know.
    bool OnCommand(UINT id);
    bool IsCommandChecked(UINT id) const;
    // The pane commands follow the selection and folder of the pane worked in last
    // (its tree or its list); the others are always enabled.
    bool IsCommandEnabled(UINT id) const;
    QAction* Action(UINT id) const;

    // Runs a user file operation as WM_USER+308 does: 2 after a move (both rows were
    // refreshed), else 0.
    LRESULT RunUserFileOperation(CUserFileOperation* op);
    // After a copy or move that passed over `count` symbolic links inside the folders
    // it carried, `folders` of which held any: tells the user once how many, with the
    // verb of the operation, that the process log names each one (a notice: nothing
    // failed), and for a move that those folders were copied instead and stay where
    // they were; one folder is told of as one. Nothing for a count of 0 or another type.
    void TellLinksPassedOver(int type, int count, int folders);
    // 1 when the user agreed to delete the operation's items; 0 for another type.
    // A null Op throws ArgumentNullException "Argument Op is NULL".
    int ConfirmDelete(CUserFileOperation* Op);
    // Rebuilds both trees keeping their folders and refills both lists.
    void Refresh();
    // Cancels and waits for a running file-operation task, then ends the program.
    void Shutdown();

    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    CNavigationView* NavigationView(int row) const { return row == 0 ? localNavigationView : remoteNavigationView; }
    CFileSystemListView* ListView(int row) const { return row == 0 ? localListView : remoteListView; }
    // The row whose panes had the focus last (0 upper, 1 lower), and whether it was
    // the row's tree.
    int ActiveRow() const { return activeRow_; }
    bool IsTreeActive() const { return treeActive_; }
    int get_ViewMode() const { return viewMode; }

    // Where the file-operation task comes from; null: the UI state's sync engine.
    Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine;
    // Shows a message box and answers the button's id; tests replace it.
    std::function<int(const Base::String& text, UINT type)> showMessage;
    // Shows the program's About box (the File menu's About...); unset, that entry is
    // disabled.
    std::function<void()> showAbout;
    // Ends the application; tests replace it.
    std::function<void()> quitApplication;
    // The window that was the application's main window before the frame (not owned);
    // Return To Main Menu shows it again. None: that command is disabled.
    QWidget* previousMainWindow = nullptr;

    // The registry key of the last folders shown with the connected computer:
    // settingsRoot\Paths\<its name>; null without a settings root or a usable name.
    Base::String PathsKeyName() const;
    // The two trees' folders into that key ("Local", "Remote"); silent on failure.
    void SavePaths();
    // Selects the saved folders in the trees; a folder that cannot be read leaves its
    // tree as it was.
    void RestorePaths();
    // Return To Main Menu: the folders are saved, the previous window comes back as
    // the main window, the frame closes without asking and the peer is told that the
    // transfer is over.
    void ReturnToApp();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateToolBar();
    // The File menu: Help (the no-help notice), About... and Exit.
    void CreateMenu();
    void AddCommand(QToolBar* bar, UINT id, const char* text, const QKeySequence& key, bool checkable);
    // The toolbar's check marks and enabled states, from the rows as they are now.
    void UpdateChecks();
    // A row's list sends its menu's commands here and tells of selection changes.
    void ConnectPane(int row);
    void SetViewMode(int mode);
    void ToggleOption(int& flag);
    void OnFocusChanged(QWidget* now);
    void ForgetFrame();
    // The peer is gone: the status bar says so at once, a running transfer ends
    // without its questions, the loss is told (with what a transfer it cut left
    // undone), and the program ends.
    void OnConnectionLost();
    // After a copy or a move that left files not copied (or, a move, not moved), unless
    // the link cut it: tells, as a notice, how many files and their size
    // (CSyncTexts::CountOfFiles). Stopped (`canceled`, or cancelled in one of its
    // questions or error prompts): "The copy was canceled, with 3 files (2.00 MiB) not
    // copied. ..."; ended by itself: how many it copied and how many it did not. A move
    // that copied a folder and kept it (not all its files could be moved) says how many
    // of its files that kept. Nothing when every file was copied, nor when all it left
    // are copies the disk did not take, which the flush's own box told, or folders a move
    // kept because of the links in them (`linksPassedOver`: told with the links).
    void TellWhatWasLeft(int type, bool canceled, bool linksPassedOver);
    // What the current file-operation task left undone, as told after a lost link:
    // "The copy was not finished. Items not copied completely: 2 of 3." (move and
    // delete in their own words); empty when it finished everything.
    Base::String UnfinishedTransferText() const;

    Base::SmartPtr<ZelvioLib::IFileSystem> localFileSystem;
    Base::SmartPtr<ZelvioLib::IFileSystem> remoteFileSystem;
    Base::SmartPtr<ZelvioLib::CAdvancedFolderFilter> localFilter;
    Base::SmartPtr<ZelvioLib::CAdvancedFolderFilter> remoteFilter;
    CNavigationView* localNavigationView = nullptr;
    CNavigationView* remoteNavigationView = nullptr;
    CFileSystemListView* localListView = nullptr;
    CFileSystemListView* remoteListView = nullptr;
    int showSystemFolders;
    int showHiddenFiles;
    int viewMode = 0;
    Base::String remoteComputerName = u"";
    Base::String settingsRoot;
    QSplitter* splitter = nullptr;
    std::map<UINT, QAction*> actions_;
    int activeRow_ = 0;
    bool treeActive_ = false; // the row's tree, not its list, had the focus last
    bool closing_ = false;
    QLabel* connectionLabel_ = nullptr;
    // The transfer dialog while an operation runs (it lives on RunUserFileOperation's stack).
    CTransferProgressDlg* transferDialog_ = nullptr;
    // The type of the user file operation run last.
    int transferType_ = OperationCopy;
    // What a transfer that ended as the link went left undone, for the loss's message
    // that follows; empty otherwise.
    Base::String cutTransfer_;
    QMetaObject::Connection focusConnection_;
    std::vector<QMetaObject::Connection> paneConnections_;
};
