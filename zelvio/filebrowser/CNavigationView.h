#pragma once
#include "base/String.h"
#include "filebrowser/CFileGroup.h"
#include "filebrowser/CFileNameEditDelegate.h"
#include "filebrowser/CFileSystemTreeCtrlDropTarget.h"
#include "platform/WindowMessage.h"
#include "base/WinTypes.h"

#include <QWidget>

#include <functional>

class CFilePropertiesDlg;
class CFileSystemListCtrl;
class CUserFileOperation;
class CFileSystemTreeCtrl;
class QLabel;

namespace ZelvioLib {
class IFileSystem;
}

// The left-hand pane of one PC in the file browser window: the PC's folder tree under
// a caption band. While it follows the selection, every folder chosen in the tree is
// listed in the file list of the same PC. A folder node can be dragged to any pane,
// and renamed in place through the Rename command only; drops onto a node go to the
// frame as user file operations. UI thread only.
class CNavigationView : public QWidget {
public:
    static constexpr UINT IdTree = 1053;
    static constexpr int CaptionHeight = 24;

    explicit CNavigationView(QWidget* parent = nullptr);
    ~CNavigationView() override;

    // Keeps the caption, the list and the menu owner; the tree's Initialize.
    BOOL Initialize(const Base::String& caption, ZelvioLib::IFileSystem* fileSystem, CFileSystemListCtrl* listCtrl,
                    QWidget* menuOwner);

    CFileSystemTreeCtrl& TreeCtrl() { return *tree_; }
    const Base::String& get_Caption() const { return caption_; }

    // Lists the tree's selected folder in the list, without redrawing in between.
    void UpdateFileList();
    // The folder commands (FileBrowserCommands) on the selected node; a drive root
    // can only take New Folder and Paste.
    bool IsCommandEnabled(UINT id) const;
    // false for a command the tree does not know.
    bool OnCommand(UINT id);
    // The folder commands the tree carries out itself (the rest go to the list).
    static bool Handles(UINT id);

    // Shows a message (a message box, MB_OK); tests replace it.
    std::function<void(const Base::String&)> showMessage;
    // Runs the Properties sheet modally and answers how it ended; tests replace it.
    std::function<int(CFilePropertiesDlg&)> runProperties;

    // Called when the user presses a mouse button in the tree (before it acts).
    std::function<void()> onPressed;

    // 0 while the frame rebuilds the tree and fills the list itself.
    void set_FollowSelection(int follow) { followSelection_ = follow; }

    CFileSystemTreeCtrlDropTarget& DropTarget() { return dropTarget_; }
    // The end of an in-place rename of the selected node with the typed text: a name
    // with a forbidden character is refused with a message, an empty one silently;
    // a failed rename is told with the system's message. The list follows. False when
    // the name was refused or the rename failed: the editor then stays open.
    bool CommitRename(const Base::String& text);
    // The drag of the selected folder's node begins (the drag slot's token; empty for
    // a drive or no selection).
    std::string StartDrag();

protected:
    // The tree's menu for the node under the pointer: Expand or Collapse, Cut, Copy,
    // Delete, Properties; none beside the nodes.
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsFolderNode() const;
    void CutOrCopy(int cut);
    void Paste();
    void Delete();
    void NewFolder();
    void Properties();
    void Rename();
    // After a drop onto node: unless the frame refreshed everything, the node is
    // listed again and the list follows.
    void OnDropped(CUserFileOperation* operation, const QModelIndex& node);
    // The frame's answer to the operation, as SendUserFileOperation.
    LRESULT Send(CUserFileOperation* operation);
    Base::SmartPtr<CFileGroup> SelectedFolderGroup() const;

    Base::String caption_ = u"Caption";
    QLabel* captionLabel_;
    CFileSystemTreeCtrl* tree_;
    CFileSystemListCtrl* listCtrl_ = nullptr;
    QWidget* menuOwner_ = nullptr;
    int followSelection_ = 1;
    CFileSystemTreeCtrlDropTarget dropTarget_;
    CFileNameEditDelegate editDelegate_;
    QPoint pressPoint_;
};
