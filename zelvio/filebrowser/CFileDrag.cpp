/*
 * Carries a drag between panes as a bare token and turns Qt's drag events on a viewport into calls
 * on an ITarget. Run writes the token into the drag's data; on the receiving side TokenOf reads it
 * back and IsCurrentDrag looks it up in CDragDropSlots. StartDrag must have filled the slot before
 * Run is called, because Run only ends the drag there.
 */
#include "filebrowser/CFileDrag.h"

#include "filebrowser/CDragDropSlots.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

std::string CFileDrag::TokenOf(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(CDragDropSlots::MimeType)))
        return std::string();
    return data->data(QString::fromLatin1(CDragDropSlots::MimeType)).toStdString();
}

bool CFileDrag::IsCurrentDrag(const QMimeData* data) { return !CDragDropSlots::PeekDragged(TokenOf(data)).IsNull(); }

void CFileDrag::Run(QWidget* source, const std::string& token, const QPixmap& pixmap) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(CDragDropSlots::MimeType), QByteArray::fromStdString(token));
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    drag->deleteLater();
    // exec returns once the drag is dropped or cancelled, so OnDrop still finds the group in the
    // slot; ending it earlier would make the drop's token stale.
    CDragDropSlots::EndDrag(token);
}

bool CFileDrag::Dispatch(QEvent* event, ITarget& target) {
    switch (event->type()) {
    case QEvent::DragLeave: target.OnDragLeave(); return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: break;
    default: return false;
    }
    // Qt derives the enter and move events from QDropEvent, so one cast serves the three types
    // left; the leave event is not one and was answered above.
    auto* drop = static_cast<QDropEvent*>(event);
    if (event->type() == QEvent::DragEnter && !IsCurrentDrag(drop->mimeData())) {
        drop->ignore(); // another program's drag, or a drag that is over
        return true;
    }
    const QPoint point = drop->position().toPoint();
    if (event->type() == QEvent::Drop) {
        const bool done = target.OnDrop(drop->mimeData(), point);
        drop->setDropAction(done ? drop->proposedAction() : Qt::IgnoreAction);
        drop->accept();
        return true;
    }
    const DROPEFFECT effect = target.OnDragOver(drop->mimeData(), point);
    if (effect == DROPEFFECT_NONE) {
        // Entered all the same, so that the moves keep coming: another node or row may take it.
        if (event->type() == QEvent::DragEnter)
            drop->accept();
        else
            drop->ignore();
        drop->setDropAction(Qt::IgnoreAction);
        return true;
    }
    drop->setDropAction(effect == DROPEFFECT_MOVE ? Qt::MoveAction : Qt::CopyAction);
    drop->accept();
    return true;
}
