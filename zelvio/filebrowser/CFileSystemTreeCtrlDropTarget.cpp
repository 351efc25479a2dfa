/*
 * Turns a cursor position over the folder tree into a file operation on the node found there.
 * Hovering and dropping build and validate it through the same helper, but hovering only peeks at
 * the dragged group while dropping takes it, so the group is still there when the drop comes. The
 * tree's model holds the highlight, which is cleared on leaving and at the start of a drop.
 */
#include "filebrowser/CFileSystemTreeCtrlDropTarget.h"

#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CUserFileOperation.h"

Base::SmartPtr<CUserFileOperation> CFileSystemTreeCtrlDropTarget::OperationOnto(Base::SmartPtr<CFileGroup> group,
                                                                                const QModelIndex& node) const {
    const Base::String path = tree_->GetItemPath(node);
    // Over empty space the index is invalid and its path null, so no operation is made.
    if (group.IsNull() || path.IsNullOrEmpty())
        return nullptr;
    Base::SmartPtr<CUserFileOperation> operation =
        CUserFileOperation::MakeTransfer(group, path, tree_->Model().get_FileSystem());
    return operation->Validate() ? operation : nullptr;
}

DROPEFFECT CFileSystemTreeCtrlDropTarget::OnDragOver(const QMimeData* data, QPoint point) {
    const QModelIndex node = tree_->indexAt(point);
    Base::SmartPtr<CUserFileOperation> operation =
        OperationOnto(CDragDropSlots::PeekDragged(CFileDrag::TokenOf(data)), node);
    tree_->Model().SetDropHighlight(operation.IsNull() ? QModelIndex() : node);
    return operation.IsNull() ? DROPEFFECT_NONE : CUserFileOperation::GetDropEffect(operation->get_Type());
}

bool CFileSystemTreeCtrlDropTarget::OnDrop(const QMimeData* data, QPoint point) {
    tree_->Model().SetDropHighlight(QModelIndex());
    const QModelIndex node = tree_->indexAt(point);
    // Tested before the group is taken, so a drop on empty space does not use it up.
    if (!node.isValid())
        return false;
    Base::SmartPtr<CUserFileOperation> operation =
        OperationOnto(CDragDropSlots::TakeDragged(CFileDrag::TokenOf(data)), node);
    if (operation.IsNull())
        return false;
    if (onOperation)
        onOperation(operation, node);
    return true;
}

void CFileSystemTreeCtrlDropTarget::OnDragLeave() { tree_->Model().SetDropHighlight(QModelIndex()); }
