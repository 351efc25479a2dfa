/*
 * Turns a cursor position over the list into a destination folder and a drag token into a group of
 * files, then builds a transfer operation from the two. OnDragOver uses that operation only to
 * report an effect, while OnDrop passes it to onOperation and does not run it here. The
 * highlighted folder row is kept in the list's model.
 */
#include "filebrowser/CFileSystemListCtrlDropTarget.h"

#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileSystemListCtrl.h"
#include "filebrowser/CUserFileOperation.h"
#include "platform/FileSystem.h"

#include <QMimeData>

Base::String CFileSystemListCtrlDropTarget::DestinationAt(QPoint point, int* folderRow) const {
    *folderRow = -1;
    const Base::String& path = listCtrl_->get_Path();
    if (path.IsNullOrEmpty())
        return Base::String::Null();
    const int row = listCtrl_->RowAt(point);
    // Over empty space RowAt gives -1, for which GetItem returns null, so the folder shown becomes
    // the destination.
    const CFileSystemItem* item = listCtrl_->GetItem(row);
    if (item == nullptr || !item->IsFolder())
        return path; // a file row counts as empty space
    *folderRow = row;
    return Platform::CFileSystem::Combine(path, item->get_FileInfo()->get_Name());
}

DROPEFFECT CFileSystemListCtrlDropTarget::OnDragOver(const QMimeData* data, QPoint point) {
    int folderRow = -1;
    const Base::String destination = DestinationAt(point, &folderRow);
    listCtrl_->Model().SetDropHighlight(folderRow);
    // This runs repeatedly while the cursor moves, so the group is only peeked at; taking it is
    // left to OnDrop.
    Base::SmartPtr<CFileGroup> group = CDragDropSlots::PeekDragged(CFileDrag::TokenOf(data));
    if (group.IsNull() || destination.IsNullOrEmpty())
        return DROPEFFECT_NONE;
    Base::SmartPtr<CUserFileOperation> operation = CUserFileOperation::MakeTransfer(group, destination, listCtrl_->get_FileSystem());
    operation->Validate();
    return CUserFileOperation::GetDropEffect(operation->get_Type());
}

bool CFileSystemListCtrlDropTarget::OnDrop(const QMimeData* data, QPoint point) {
    listCtrl_->Model().SetDropHighlight(-1);
    int folderRow = -1;
    const Base::String destination = DestinationAt(point, &folderRow);
    // The group is taken before the destination is checked, so a drop refused below has used up
    // the drag as well.
    Base::SmartPtr<CFileGroup> group = CDragDropSlots::TakeDragged(CFileDrag::TokenOf(data));
    if (group.IsNull() || destination.IsNullOrEmpty())
        return false;
    Base::SmartPtr<CUserFileOperation> operation = CUserFileOperation::MakeTransfer(group, destination, listCtrl_->get_FileSystem());
    if (operation->Validate() == 0)
        return false;
    if (onOperation)
        onOperation(operation);
    return true;
}

void CFileSystemListCtrlDropTarget::OnDragLeave() { listCtrl_->Model().SetDropHighlight(-1); }
