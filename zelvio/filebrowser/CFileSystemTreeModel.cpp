/*
 * Feeds a tree view from nodes that are added as folders are opened. Drives are put in during a
 * model reset; below them the view asks hasChildren, which may query the file system, and on
 * opening calls fetchMore, which lists, filters and sorts the sub-folders. A node below the root
 * is owned by its parent's children list, while model indexes carry bare node pointers, so nodes
 * are added and dropped between the begin and end calls of QAbstractItemModel. RefreshItem puts a
 * node back to its unasked state, and renaming uses it too.
 */
#include "filebrowser/CFileSystemTreeModel.h"

#include "base/Exception.h"
#include "base/List.h"
#include "filebrowser/CFileIcons.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "platform/VolumeLocator.h"
#include "uilib/QtText.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileSystemUtil.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <vector>

using namespace ZelvioLib;

// Held by unique_ptr so that its address, which indexes store, stays the same when the children
// list grows or is moved.
struct CFileSystemTreeModel::Node {
    Node* parent = nullptr;
    Base::String text;
    Base::String path;
    bool drive = false;
    DWORD driveType = ZelvioLib::DRIVE_FIXED;
    bool hidden = false;
    bool listed = false;
    // Mutable because hasChildren is const and stores the answer here: 0 for none, 1 for some.
    mutable int hasSubFolders = -1; // -1 until asked
    std::vector<std::unique_ptr<Node>> children;

    // Searches the siblings for this node, so no stored position has to be kept up when rows
    // change. The cost grows with the number of siblings.
    int Row() const {
        if (parent == nullptr)
            return 0;
        for (std::size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return static_cast<int>(i);
        return 0;
    }
};

CFileSystemTreeModel::CFileSystemTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {}

// Defaulted here, where Node is complete, because unique_ptr needs the full type to delete it.
CFileSystemTreeModel::~CFileSystemTreeModel() = default;

BOOL CFileSystemTreeModel::Initialize(ZelvioLib::IFileSystem* fileSystem) {
    if (fileSystem == nullptr)
        return FALSE;
    fileSystem_ = fileSystem;
    // InsertDrive calls the filter without a null test, so one must be in place before the drives
    // are listed.
    if (folderFilter_.IsNull())
        folderFilter_ = new ZelvioLib::CDefaultFolderFilter(fileSystem);
    FillDrives();
    return TRUE;
}

void CFileSystemTreeModel::set_FolderFilter(Base::SmartPtr<ZelvioLib::CFolderFilter> val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    if (val.get() == folderFilter_.get())
        return;
    // Without a file system the filter is just stored; Initialize then lists the drives with it.
    folderFilter_ = val;
    if (fileSystem_ != nullptr)
        FillDrives();
}

// A type without a case of its own, DRIVE_FIXED among them, reads as a local disk.
Base::String CFileSystemTreeModel::DefaultLabel(DWORD driveType) {
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_REMOVABLE_DRIVE);
    case DRIVE_REMOTE:
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_NETWORK_DRIVE);
    case DRIVE_CDROM:
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_DISC_DRIVE);
    case DRIVE_RAMDISK:
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_RAM_DRIVE);
    default:
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_LOCAL_DISK);
    }
}

// The reset makes indexes held elsewhere invalid. A null drive list leaves the tree empty; null
// entries and names that are not drive paths are skipped.
void CFileSystemTreeModel::FillDrives() {
    beginResetModel();
    root_ = std::make_unique<Node>();
    if (fileSystem_ != nullptr) {
        Base::SmartPtr<ZelvioLib::IFileSystem::DriveList> drives = fileSystem_->GetDrives();
        if (!drives.IsNull())
            for (const Base::SmartPtr<ZelvioLib::CDriveInfo>& drive : *drives)
                if (!drive.IsNull() && Platform::CFileSystem::IsDrivePath(drive->get_Name()))
                    InsertDrive(drive->get_Name(), drive->get_DriveType());
    }
    endResetModel();
}

// The file system and the filter are kept, so a later FillDrives can fill the tree again.
void CFileSystemTreeModel::Clear() {
    beginResetModel();
    root_ = std::make_unique<Node>();
    dropHighlight_ = QPersistentModelIndex();
    endResetModel();
}

void CFileSystemTreeModel::InsertDrive(const Base::String& name, DWORD driveType) {
    // The filter takes a CFileInfo, so one is made up for the drive, with zeroed times and the
    // directory attribute.
    auto info = Base::MakeSmart<CFileInfo>(name, 0, FILETIME{}, FILETIME{}, FILETIME{},
                                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
    if (!folderFilter_->IncludeFolder(name, info))
        return;
    // A volume without a label of its own reads by its kind: "Local Disk (/)".
    Base::String label = ZelvioLib::CFileSystemUtil::GetOwnVolumeLabel(fileSystem_, name);
    if (label.IsNullOrEmpty())
        label = DefaultLabel(driveType);
    auto node = std::make_unique<Node>();
    node->parent = root_.get();
    // A volume labelled "Data" at /mnt/data shows as "Data (/mnt/data)". The path keeps the bare
    // mount point, which lookups and file system calls use.
    node->text = Base::String::Format(u"%s (%s)", label, name);
    node->path = name;
    node->drive = true;
    node->driveType = driveType;
    // No row signals are sent here: the model reset in FillDrives covers the new row.
    root_->children.push_back(std::move(node));
}

// An invalid index stands for the hidden root, so methods that need a real node test the index
// first.
CFileSystemTreeModel::Node* CFileSystemTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

QModelIndex CFileSystemTreeModel::IndexOf(Node* node) const {
    if (node == nullptr || node == root_.get())
        return QModelIndex();
    return createIndex(node->Row(), 0, node);
}

Base::String CFileSystemTreeModel::GetItemPath(const QModelIndex& index) const {
    return index.isValid() ? NodeOf(index)->path : Base::String::Null();
}

// Compares the last part of the path, not the shown text. The root's children are drives and are
// passed over, so an invalid parent finds nothing.
QModelIndex CFileSystemTreeModel::FindChildItem(const QModelIndex& parent, const Base::String& name) const {
    Node* node = NodeOf(parent);
    for (const std::unique_ptr<Node>& child : node->children)
        if (!child->drive && Platform::CUtil::GetStringAfterLastWack(child->path) == name)
            return IndexOf(child.get());
    return QModelIndex();
}

QModelIndex CFileSystemTreeModel::FindItemByPath(const Base::String& path) const {
    if (path.IsNullOrEmpty())
        return QModelIndex();
    std::vector<std::string> roots;
    for (const std::unique_ptr<Node>& drive : root_->children)
        roots.push_back(drive->path.ToUtf8());
    // If Locate answers root "/mnt/data" and below "docs/old", the search starts at that drive's
    // node, goes to its child "docs" and from there to "old".
    const Platform::VolumePath where = Platform::CVolumeLocator::Locate(roots, path.ToUtf8());
    if (where.root.empty())
        return QModelIndex();
    QModelIndex found;
    for (const std::unique_ptr<Node>& drive : root_->children)
        if (drive->path.ToUtf8() == where.root)
            found = IndexOf(drive.get());
    Base::SmartPtr<Base::List<Base::String>> parts = Base::String::FromUtf8(where.below).Split(u"/");
    for (const Base::String& part : *parts) {
        if (!found.isValid())
            break;
        // Empty parts, as from a leading or doubled slash, are skipped and keep the node found so
        // far.
        if (!part.IsNullOrEmpty())
            found = FindChildItem(found, part);
    }
    return found;
}

// Stops at the first folder that counts. No path, no file system or a null listing gives 0, which
// hasChildren then remembers like any other answer.
int CFileSystemTreeModel::HasSubFolders(const Node& node) const {
    if (node.path.IsNullOrEmpty() || fileSystem_ == nullptr)
        return 0;
    Base::SmartPtr<ZelvioLib::IFileSystem::FileInfoList> folders = fileSystem_->GetSubFolders(node.path);
    if (folders.IsNull())
        return 0;
    for (const Base::SmartPtr<CFileInfo>& folder : *folders) {
        if (folder.IsNull() || !CFileNameValidator::IsShownEntry(folder->get_Name()))
            continue;
        // A drive's folders are filtered here already, so that a drive whose every
        // folder is hidden shows no button; deeper folders are not (one call each).
        if (!node.drive ||
            folderFilter_->IncludeFolder(Platform::CFileSystem::Combine(node.path, folder->get_Name()), folder))
            return 1;
    }
    return 0;
}

void CFileSystemTreeModel::RefreshItem(const QModelIndex& index) {
    if (!index.isValid())
        return;
    Node* node = NodeOf(index);
    // With no children the last row would be -1, which is no valid range for beginRemoveRows.
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->listed = false;
    node->hasSubFolders = -1;
    emit dataChanged(index, index);
}

// The file system renames first, and the node changes only if that succeeds. Renaming /home/a/docs
// to "papers" builds /home/a/papers from the parent part and the new name. The row keeps its place
// among its siblings until the parent is listed again.
BOOL CFileSystemTreeModel::RenameItem(const QModelIndex& index, const Base::String& newName) {
    if (!index.isValid() || fileSystem_ == nullptr)
        return FALSE;
    Node* node = NodeOf(index);
    if (node->drive || node->path.IsNullOrEmpty() || !CFileNameValidator::IsValid(newName))
        return FALSE;
    const Base::String parent = Platform::CUtil::GetStringBeforeLastWack(node->path);
    const Base::String newPath = Platform::CFileSystem::Combine(parent, newName);
    if (!fileSystem_->RenameFile(node->path, newPath))
        return FALSE;
    // The children's paths name the old folder: they are listed again when opened.
    RefreshItem(index);
    node->path = newPath;
    node->text = newName;
    emit dataChanged(index, index);
    return TRUE;
}

QModelIndex CFileSystemTreeModel::index(int row, int column, const QModelIndex& parent) const {
    Node* node = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size()))
        return QModelIndex();
    return createIndex(row, 0, node->children[row].get());
}

// A drive's parent is the root, which IndexOf turns into the invalid index Qt expects for
// top-level rows.
QModelIndex CFileSystemTreeModel::parent(const QModelIndex& child) const {
    return child.isValid() ? IndexOf(NodeOf(child)->parent) : QModelIndex();
}

// Counts just the nodes present, so an unopened folder gives 0 although hasChildren may say yes;
// canFetchMore and fetchMore close that gap.
int CFileSystemTreeModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(NodeOf(parent)->children.size());
}

int CFileSystemTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant CFileSystemTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const Node* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return UILib::ToQString(node->text);
    case Qt::DecorationRole: {
        if (node->drive)
            return CFileIcons::Drive(node->driveType);
        return node->hidden ? CFileIcons::Dimmed(CFileIcons::Folder()) : CFileIcons::Folder();
    }
    case PathRole:
        return UILib::ToQString(node->path);
    case Qt::EditRole:
        return UILib::ToQString(node->text);
    // The highlight is drawn through the two colour roles, so SetDropHighlight needs only
    // dataChanged to show it.
    case Qt::BackgroundRole:
        if (index == dropHighlight_)
            return QApplication::palette().brush(QPalette::Active, QPalette::Highlight);
        return QVariant();
    case Qt::ForegroundRole:
        if (index == dropHighlight_)
            return QApplication::palette().brush(QPalette::Active, QPalette::HighlightedText);
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags CFileSystemTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!NodeOf(index)->drive)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Returning early for the same node saves a repaint on each move of the drag. The highlight is a
// persistent index, so it follows its row when others move and turns invalid when its node is
// removed.
void CFileSystemTreeModel::SetDropHighlight(const QModelIndex& index) {
    if (index == dropHighlight_)
        return;
    // Copied before the member is overwritten, since both the old and the new node must be
    // redrawn.
    const QModelIndex old = dropHighlight_;
    dropHighlight_ = index;
    for (const QModelIndex& changed : {old, index})
        if (changed.isValid())
            emit dataChanged(changed, changed);
}

// For an unlisted folder below a drive the answer can be too generous: if the filter hides its
// sub-folders, it shows an expand button until fetchMore finds nothing to add. After listing, the
// real children decide.
bool CFileSystemTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    if (node == root_.get() || node->listed)
        return !node->children.empty();
    if (node->hasSubFolders < 0)
        node->hasSubFolders = HasSubFolders(*node);
    return node->hasSubFolders != 0;
}

bool CFileSystemTreeModel::canFetchMore(const QModelIndex& parent) const {
    return parent.isValid() && !NodeOf(parent)->listed;
}

void CFileSystemTreeModel::fetchMore(const QModelIndex& parent) {
    Node* node = NodeOf(parent);
    if (!parent.isValid() || node->listed)
        return;
    // Stays set when the listing is null or empty, so canFetchMore turns false and the folder is
    // not asked again until RefreshItem.
    node->listed = true;
    Base::SmartPtr<ZelvioLib::IFileSystem::FileInfoList> folders =
        fileSystem_ != nullptr ? fileSystem_->GetSubFolders(node->path) : nullptr;
    // Built aside, because the rows must be announced with their number before they join the node.
    std::vector<std::unique_ptr<Node>> children;
    if (!folders.IsNull()) {
        for (const Base::SmartPtr<CFileInfo>& folder : *folders) {
            if (folder.IsNull() || !CFileNameValidator::IsShownEntry(folder->get_Name()))
                continue;
            const Base::String path = Platform::CFileSystem::Combine(node->path, folder->get_Name());
            if (!folderFilter_->IncludeFolder(path, folder))
                continue;
            auto child = std::make_unique<Node>();
            child->parent = node;
            child->text = folder->get_Name();
            child->path = path;
            child->hidden = (folder->get_Attributes() & FILE_ATTRIBUTE_HIDDEN) != 0;
            children.push_back(std::move(child));
        }
    }
    // Names that compare equal stay in the order the file system gave them.
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return Base::String::Compare(a->text, b->text, 1) < 0;
    });
    if (children.empty()) {
        emit dataChanged(parent, parent); // the expand button goes
        return;
    }
    // Three folders announce rows 0 to 2. An unlisted node is new or refreshed and so has no
    // children yet, which is why the list can be replaced whole.
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}
