/*
 * Shows the folders of one PC as a tree that loads children on demand, and keeps the selection and
 * the open folders across new listings. Model indexes do not outlast a rebuild, so the methods
 * save paths beforehand and look the nodes up again afterwards. Open and Select are the steps the
 * others share, and each change of the current node is reported through onSelectedPathChanged.
 */
#include "filebrowser/CFileSystemTreeCtrl.h"

#include "base/List.h"
#include "platform/VolumeLocator.h"

#include <QHeaderView>
#include <QItemSelectionModel>

CFileSystemTreeCtrl::CFileSystemTreeCtrl(QWidget* parent) : QTreeView(parent) {
    setModel(&model_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (onSelectedPathChanged)
            onSelectedPathChanged(model_.GetItemPath(current));
    });
}

BOOL CFileSystemTreeCtrl::Initialize(ZelvioLib::IFileSystem* fileSystem) { return model_.Initialize(fileSystem); }

Base::String CFileSystemTreeCtrl::GetSelectedPath() const { return model_.GetItemPath(currentIndex()); }

// Children are fetched before expanding, so callers can search them as soon as this returns.
void CFileSystemTreeCtrl::Open(const QModelIndex& index) {
    if (model_.canFetchMore(index))
        model_.fetchMore(index);
    expand(index);
}

void CFileSystemTreeCtrl::Select(const QModelIndex& index) {
    setCurrentIndex(index);
    if (index.isValid())
        scrollTo(index);
}

void CFileSystemTreeCtrl::SelectPath(const Base::String& path) {
    if (!path.IsNullOrEmpty())
        RebuildAndSelect(path, true);
}

std::vector<Base::String> CFileSystemTreeCtrl::OpenFolders() const {
    std::vector<Base::String> open;
    std::vector<QModelIndex> pending{QModelIndex()};
    // Breadth first: a parent is listed before its children.
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const QModelIndex parent = pending[next];
        for (int row = 0; row < model_.rowCount(parent); ++row) {
            const QModelIndex child = model_.index(row, 0, parent);
            // Only open nodes are followed, so a folder left open beneath a collapsed one is not
            // recorded.
            if (isExpanded(child)) {
                open.push_back(model_.GetItemPath(child));
                pending.push_back(child);
            }
        }
    }
    return open;
}

void CFileSystemTreeCtrl::ChangeFilterKeepingOpenFolders(Base::SmartPtr<ZelvioLib::CFolderFilter> val) {
    const std::vector<Base::String> open = OpenFolders();
    setUpdatesEnabled(false);
    model_.set_FolderFilter(val);
    // Parents come first in the list, and opening one loads the children among which the next path
    // is found. Folders the new filter hides are skipped.
    for (const Base::String& path : open) {
        const QModelIndex node = model_.FindItemByPath(path);
        if (node.isValid())
            Open(node);
    }
    // Leaves nothing selected; a caller that wants a selection has to make it afterwards.
    setCurrentIndex(QModelIndex());
    setUpdatesEnabled(true);
}

void CFileSystemTreeCtrl::SelectFirstItem() { Select(model_.index(0, 0)); }

// Finds the root that holds the path and walks down one name at a time, opening each level so that
// the next can be found. For a remainder "a/b", "a" is opened and "b" selected, and "b" is opened
// only with expandLast. If a name is missing the walk stops with nothing selected and the levels
// above left open.
void CFileSystemTreeCtrl::RebuildAndSelect(const Base::String& path, bool expandLast) {
    model_.FillDrives();
    if (path.IsNullOrEmpty())
        return;
    std::vector<std::string> roots;
    for (int row = 0; row < model_.rowCount(); ++row)
        roots.push_back(model_.GetItemPath(model_.index(row, 0)).ToUtf8());
    const Platform::VolumePath where = Platform::CVolumeLocator::Locate(roots, path.ToUtf8());
    QModelIndex node = model_.FindItemByPath(Base::String::FromUtf8(where.root));
    if (!node.isValid())
        return;
    std::vector<Base::String> parts;
    Base::SmartPtr<Base::List<Base::String>> split = Base::String::FromUtf8(where.below).Split(u"/");
    for (const Base::String& part : *split)
        if (!part.IsNullOrEmpty())
            parts.push_back(part);
    Open(node);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        node = model_.FindChildItem(node, parts[i]);
        if (!node.isValid())
            return;
        if (i + 1 < parts.size() || expandLast)
            Open(node);
    }
    Select(node);
}

void CFileSystemTreeCtrl::Refresh() {
    // Path and open state are read before the rebuild, which makes this index useless.
    const QModelIndex current = currentIndex();
    const Base::String path = model_.GetItemPath(current);
    const bool expandLast = current.isValid() && isExpanded(current);
    setUpdatesEnabled(false);
    RebuildAndSelect(path, expandLast);
    setUpdatesEnabled(true);
    // The folder may have gone in the meantime; the first root is then selected instead.
    if (!currentIndex().isValid())
        SelectFirstItem();
    scrollTo(currentIndex());
}

// The node itself stays and only its children are listed again, so the same index serves to reopen
// it. Open folders further down are not restored.
void CFileSystemTreeCtrl::RefreshItem(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const bool wasExpanded = isExpanded(index);
    collapse(index);
    model_.RefreshItem(index);
    if (wasExpanded)
        Open(index);
}

QModelIndex CFileSystemTreeCtrl::InsertNewFolder(const Base::String& name) {
    const QModelIndex selected = currentIndex();
    if (!selected.isValid() || model_.GetItemPath(selected).IsNullOrEmpty())
        return QModelIndex();
    // The new listing picks up a folder just created or renamed on disk, and opening the node
    // loads it for the search. If the name is not found, the selection stays and the result is
    // invalid.
    RefreshItem(selected);
    Open(selected);
    const QModelIndex child = model_.FindChildItem(selected, name);
    if (child.isValid())
        Select(child);
    return child;
}
