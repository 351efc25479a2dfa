#pragma once
#include "base/SmartPtr.h"
#include "filebrowser/CFileDrag.h"

#include <QPersistentModelIndex>

#include <functional>

class CFileGroup;
class CFileSystemTreeCtrl;
class CUserFileOperation;

// What a drag over the folder tree may do and what a drop there does: the folder
// node under the cursor is the destination, drawn highlighted while the operation
// may run there (never the dragged folder, its own folder or a folder below it; the
// check is CUserFileOperation's). UI thread only.
class CFileSystemTreeCtrlDropTarget : public CFileDrag::ITarget {
public:
    explicit CFileSystemTreeCtrlDropTarget(CFileSystemTreeCtrl* tree) : tree_(tree) {}

    // Positions are in the tree's viewport.
    DROPEFFECT OnDragOver(const QMimeData* data, QPoint point) override;
    // Takes the drag's group (one drag serves one drop) and, when the operation may
    // run, hands it to onOperation with the destination node.
    bool OnDrop(const QMimeData* data, QPoint point) override;
    void OnDragLeave() override;

    // Receives each operation a drop makes, with its destination node.
    std::function<void(CUserFileOperation*, const QModelIndex&)> onOperation;

private:
    // The operation of group onto node, validated; null when it may not run there.
    Base::SmartPtr<CUserFileOperation> OperationOnto(Base::SmartPtr<CFileGroup> group, const QModelIndex& node) const;

    CFileSystemTreeCtrl* tree_;
};
