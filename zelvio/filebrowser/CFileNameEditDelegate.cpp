#include "filebrowser/CFileNameEditDelegate.h"

#include "filebrowser/CFileSystemItem.h"
#include "filebrowser/CFileSystemListModel.h"
#include "uilib/QtText.h"

#include <QLineEdit>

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
    if (onCommit)
        onCommit(index.row(), UILib::FromQString(static_cast<QLineEdit*>(editor)->text()));
}
