#include "filebrowser/CFileNameEditDelegate.h"

#include "filebrowser/CFileSystemItem.h"
#include "filebrowser/CFileSystemListModel.h"
#include "uilib/QtText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

int CFileNameEditDelegate::StemLength(const QString& name, bool isFolder) {
    if (isFolder)
        return static_cast<int>(name.size());
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // ".profile" has no extension to keep: the whole name is selected.
    return dot > 0 ? static_cast<int>(dot) : static_cast<int>(name.size());
}

QWidget* CFileNameEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(true);
    return editor;
}

void CFileNameEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString name = index.data(Qt::EditRole).toString();
    const auto* item = static_cast<const CFileSystemItem*>(index.data(CFileSystemListModel::ItemRole).value<void*>());
    edit->setText(name);
    // Tree nodes carry no list item: they are all folders.
    const int stem = StemLength(name, item == nullptr || item->IsFolder());
    // The view selects the whole text after this call; the stem is selected after it.
    QMetaObject::invokeMethod(edit, [edit, stem] { edit->setSelection(0, stem); }, Qt::QueuedConnection);
}

void CFileNameEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    const bool accepted = !onCommit || onCommit(index.row(), UILib::FromQString(static_cast<QLineEdit*>(editor)->text()));
    // The view calls this through a const interface; the answer belongs to Commit.
    const_cast<CFileNameEditDelegate*>(this)->accepted_ = accepted;
}

bool CFileNameEditDelegate::IsViewKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

bool CFileNameEditDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor == nullptr)
        return QStyledItemDelegate::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            if (!committing_)
                Commit(editor);
            return true;
        }
        if (IsViewKey(key)) {
            // The editor has no use for these; the view would move its current row and
            // close the editor whatever the answer. They commit here first: a refused
            // name keeps the editor, and the key is spent; a name taken lets the key
            // move on through the view as it would have.
            if (committing_)
                return true;
            Commit(editor);
            return !accepted_;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (committing_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false; // the editor itself still sees the event
        Commit(editor);
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void CFileNameEditDelegate::Commit(QWidget* editor) {
    QPointer<QWidget> held(editor);
    committing_ = true;
    accepted_ = true;
    emit commitData(editor);
    committing_ = false;
    if (held.isNull())
        return; // the view went away meanwhile
    if (accepted_) {
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
    editor->activateWindow();
    editor->setFocus(Qt::OtherFocusReason);
}
