#pragma once
#include "filebrowser/UserFileOperationType.h"

#include <QPoint>

#include <string>

class QEvent;
class QMimeData;
class QPixmap;
class QWidget;

// How a selection travels by drag and drop between the panes of this process: the
// drag's data holds only the token of CDragDropSlots, and every pane that takes drops
// (file list, folder tree) answers the drag events the same way. UI thread only.
class CFileDrag {
public:
    CFileDrag() = delete;

    // What a pane does with a drag over it; points are in the pane's viewport.
    class ITarget {
    public:
        virtual ~ITarget() = default;
        virtual DROPEFFECT OnDragOver(const QMimeData* data, QPoint point) = 0;
        // True when an operation was handed on.
        virtual bool OnDrop(const QMimeData* data, QPoint point) = 0;
        virtual void OnDragLeave() = 0;
    };

    // The token in the drag's data; empty for data of another kind.
    static std::string TokenOf(const QMimeData* data);
    // True when the data belongs to this process's current drag.
    static bool IsCurrentDrag(const QMimeData* data);
    // Runs the drag of token from source until it is dropped, refused or cancelled;
    // then the drag is over and its group released.
    static void Run(QWidget* source, const std::string& token, const QPixmap& pixmap);
    // Answers a drag event (enter, move, drop, leave) of a viewport through target;
    // other programs' drags and drags that are over are refused. True for a drag event.
    static bool Dispatch(QEvent* event, ITarget& target);
};
