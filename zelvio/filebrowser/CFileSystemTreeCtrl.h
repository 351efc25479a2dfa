#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "filebrowser/CFileSystemTreeModel.h"

#include <QTreeView>

#include <functional>
#include <vector>

// The folder tree of one PC (CFileSystemTreeModel) in a tree view: selecting,
// refreshing and renaming folders by path, and telling its owner when the selected
// folder changes. The same control serves this PC and the other one. UI thread only.
class CFileSystemTreeCtrl : public QTreeView {
public:
    explicit CFileSystemTreeCtrl(QWidget* parent = nullptr);

    // FALSE for a null file system (not owned).
    BOOL Initialize(ZelvioLib::IFileSystem* fileSystem);
    void set_FolderFilter(Base::SmartPtr<ZelvioLib::CFolderFilter> val) { model_.set_FolderFilter(val); }
    // As set_FolderFilter, and the folders that were open are opened again where the
    // new filter still shows them; nothing is selected afterwards.
    void ChangeFilterKeepingOpenFolders(Base::SmartPtr<ZelvioLib::CFolderFilter> val);
    // The paths of the open folders, parents before their children.
    std::vector<Base::String> OpenFolders() const;
    CFileSystemTreeModel& Model() { return model_; }

    Base::String GetItemPath(const QModelIndex& index) const { return model_.GetItemPath(index); }
    // The selected node's path; null when nothing is selected.
    Base::String GetSelectedPath() const;
    // Rebuilds the tree and selects path's node, opening each level on the way (and
    // the last one too). A level that no longer exists leaves nothing selected.
    void SelectPath(const Base::String& path);
    void SelectFirstItem();
    // Rebuilds the tree and selects the selected path again (the first drive when it
    // is gone).
    void Refresh();
    // Lists the node's children again, keeping it open when it was.
    void RefreshItem(const QModelIndex& index);
    QModelIndex FindItemByPath(const Base::String& path) const { return model_.FindItemByPath(path); }
    // Lists the selected node again, opens it and selects its child of that name;
    // invalid when there is no selection or no such child.
    QModelIndex InsertNewFolder(const Base::String& name);
    // Renames the node's folder; FALSE for a drive, a name the shared check refuses or
    // a failed rename (the caller tells the user).
    BOOL RenameItem(const QModelIndex& index, const Base::String& newName) {
        return model_.RenameItem(index, newName);
    }

    // Called with the new path whenever the selected node changes.
    std::function<void(const Base::String&)> onSelectedPathChanged;

private:
    void RebuildAndSelect(const Base::String& path, bool expandLast);
    void Open(const QModelIndex& index);
    void Select(const QModelIndex& index);

    CFileSystemTreeModel model_;
};
