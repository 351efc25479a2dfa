#pragma once
#include "base/String.h"

#include <QStyledItemDelegate>

#include <functional>

// In-place renaming in the file list and the folder tree: a plain-text editor that, for a file, selects
// the name without its extension so that typing keeps the extension. The typed name
// is handed to onCommit; the list changes only when the rename succeeds.
class CFileNameEditDelegate : public QStyledItemDelegate {
public:
    explicit CFileNameEditDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The length of the part selected first: the text before the last '.' of a file
    // name that has one after its first character, else the whole name.
    static int StemLength(const QString& name, bool isFolder);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // row, new text.
    std::function<void(int, const Base::String&)> onCommit;
};
