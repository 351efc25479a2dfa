#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/sync/CFolderFilter.h"

#include <QAbstractItemModel>

#include <memory>

namespace ZelvioLib {
class IFileSystem;
}

// The folders of one PC as a tree: its drives (mount points, shown with their labels)
// at the top, and below each node the sub-folders its folder filter lets through,
// listed only when the node is first opened. Whether a node has sub-folders is asked
// of the file system once per node and remembered, since for the other PC every
// question is a remote call; a node is listed once until it is refreshed.
//
// The program's temporary entries and names that are not one entry of their folder
// never get a node. UI thread only.
class CFileSystemTreeModel : public QAbstractItemModel {
public:
    // The node's full path (a QString) under this role.
    static constexpr int PathRole = Qt::UserRole + 1;

    explicit CFileSystemTreeModel(QObject* parent = nullptr);
    ~CFileSystemTreeModel() override;

    // Keeps the file system (not owned), takes the default folder filter unless one
    // was set, and lists the drives. FALSE for a null file system.
    BOOL Initialize(ZelvioLib::IFileSystem* fileSystem);
    ZelvioLib::IFileSystem* get_FileSystem() const { return fileSystem_; }
    // A null filter throws ArgumentNullException "Argument val is NULL"; the same
    // filter again changes nothing; another one rebuilds the tree.
    void set_FolderFilter(Base::SmartPtr<ZelvioLib::CFolderFilter> val);
    // Drops every node and lists the drives again.
    void FillDrives();
    // Drops every node and lists nothing (a peer that is gone).
    void Clear();

    // The node's path; null for no node.
    Base::String GetItemPath(const QModelIndex& index) const;
    // The drive node holding path, then the existing child of each further folder
    // name (matched exactly); invalid at the first miss. Nothing is listed.
    QModelIndex FindItemByPath(const Base::String& path) const;
    QModelIndex FindChildItem(const QModelIndex& parent, const Base::String& name) const;
    // Forgets the node's children and whether it has any; they are asked again.
    void RefreshItem(const QModelIndex& index);
    // Renames the folder of a (non-drive) node to newName, a name the shared check
    // accepts, and gives the node its new path and text. FALSE otherwise.
    BOOL RenameItem(const QModelIndex& index, const Base::String& newName);
    // Draws the node as the target of the drag over the tree; an invalid index: none.
    void SetDropHighlight(const QModelIndex& index);
    QModelIndex GetDropHighlight() const { return dropHighlight_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Folder nodes can be renamed in place (the view starts editing only on request);
    // drives cannot.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(Node* node) const;
    int HasSubFolders(const Node& node) const;
    void InsertDrive(const Base::String& name, DWORD driveType);
    static Base::String DefaultLabel(DWORD driveType);

    ZelvioLib::IFileSystem* fileSystem_ = nullptr;
    Base::SmartPtr<ZelvioLib::CFolderFilter> folderFilter_;
    std::unique_ptr<Node> root_;
    QPersistentModelIndex dropHighlight_;
};
