#pragma once
#include "base/String.h"
#include "filebrowser/CFileDrag.h"
#include "filebrowser/UserFileOperationType.h"

#include <QPoint>

#include <functional>

class CFileSystemListCtrl;
class CUserFileOperation;
class QMimeData;

// What a drag over the file list may do and what a drop there does. The drag's data
// must hold this process's current drag token (CDragDropSlots); anything else, a
// drag from another program included, is refused. The destination is the folder
// shown, or the folder row under the cursor, which is drawn highlighted. The effect
// follows the copy-or-move rule of CUserFileOperation alone (keys are not looked at).
class CFileSystemListCtrlDropTarget : public CFileDrag::ITarget {
public:
    explicit CFileSystemListCtrlDropTarget(CFileSystemListCtrl* listCtrl) : listCtrl_(listCtrl) {}

    // Positions are in the viewport of the list's current view.
    DROPEFFECT OnDragOver(const QMimeData* data, QPoint point) override;
    // Takes the drag's group (one drag serves one drop) and, when the operation may
    // run, hands it to onOperation. True when an operation was handed on.
    bool OnDrop(const QMimeData* data, QPoint point) override;
    void OnDragLeave() override;

    // Receives each operation a drop makes (the list view sends it to the frame).
    std::function<void(CUserFileOperation*)> onOperation;

private:
    // The destination folder for a point; null when the list shows none.
    Base::String DestinationAt(QPoint point, int* folderRow) const;

    CFileSystemListCtrl* listCtrl_;
};
