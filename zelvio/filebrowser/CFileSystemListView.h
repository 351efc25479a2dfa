#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "filebrowser/CFileGroup.h"
#include "filebrowser/CFileSystemListCtrl.h"
#include "platform/WindowMessage.h"

#include <QWidget>

#include <functional>

class CFilePropertiesDlg;
class CFileSystemTreeCtrl;
class CUserFileOperation;
class QMenu;

// The file list pane of one PC: the list control filling the pane and the commands
// that act on the selection or the folder shown (open, rename in place, new folder,
// cut, copy, paste, delete, select all, view and sort). Drops, pastes and deletes
// become one CUserFileOperation each, sent to the frame window as WM_USER+308
// (wParam the operation); unless the frame answers 2 (it ran a move and refreshed
// both panes), the pane refreshes itself. The tree of the same PC, when given,
// follows the folders the user opens or renames. UI thread only.
class CFileSystemListView : public QWidget {
public:
    static constexpr UINT WM_USER_FILE_OPERATION = WM_USER + 308;

    explicit CFileSystemListView(QWidget* parent = nullptr);
    ~CFileSystemListView() override;

    // The list's file system (not owned), the tree of the same PC and the frame that
    // runs operations (either may be null). FALSE, with nothing kept, for a null file
    // system.
    BOOL Initialize(ZelvioLib::IFileSystem* fileSystem, CFileSystemTreeCtrl* treeCtrl, QWidget* frame);
    CFileSystemListCtrl& ListCtrl() { return *listCtrl_; }

    // The list shows its folder again, and the tree lists the selected node again.
    void RefreshView();
    // Opens a folder row (the tree follows); files and invalid rows do nothing.
    void OpenItem(int row);
    // The selected entries as full paths on the list's file system; null when no
    // folder is shown or nothing is selected.
    Base::SmartPtr<CFileGroup> GetSelectedGroup() const;

    bool IsCommandEnabled(UINT id) const;
    // Carries out a command of FileBrowserCommands; false for one it does not know.
    bool OnCommand(UINT id);

    // Where the context menu's commands go when set: the frame, which carries out the
    // view, sort and refresh commands for both rows and routes the rest to this pane.
    // Unset, the pane carries out every command itself.
    std::function<void(UINT)> sendCommand;
    // Shows a message to the user (a message box, MB_OK); tests replace it.
    std::function<void(const Base::String&)> showMessage;
    // Runs the Properties sheet modally and answers how it ended; tests replace it.
    std::function<int(CFilePropertiesDlg&)> runProperties;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CutOrCopy(int cut);
    void Paste();
    void Delete();
    void Rename();
    void NewFolder();
    void Properties();
    void MultiProperties();
    // The Properties of the folder shown; a new name moves the tree (or the list) to it.
    void FolderProperties();
    // The menu over an item (open, cut, copy, delete, rename, properties) and over
    // empty space (view, sort by, refresh, paste, new folder, the folder's properties).
    void FillItemMenu(QMenu& menu);
    void FillSpaceMenu(QMenu& menu);
    void AddMenuCommand(QMenu& menu, UINT id, UINT textId);
    // The check marks of the view and sort commands, as this list shows them.
    bool IsCommandChecked(UINT id) const;
    // The end of an in-place rename: false when the name was refused or the rename
    // failed (the user was told why), and the editor stays open with the text.
    bool CommitRename(int row, const Base::String& text);
    std::string StartDrag();
    void SendOperation(CUserFileOperation* operation);
    bool HasFolder() const { return !listCtrl_->get_Path().IsNullOrEmpty(); }
    void ShowSystemError(UINT textId, DWORD error);

    CFileSystemListCtrl* listCtrl_;
    CFileSystemTreeCtrl* treeCtrl_ = nullptr;
    QWidget* frame_ = nullptr;
};
