#pragma once
#include "base/String.h"

#include <QStyledItemDelegate>

#include <functional>

// In-place renaming in the file list and the folder tree: a plain-text editor that, for a file, selects
// the name without its extension so that typing keeps the extension. The typed name
// is handed to onCommit; the list changes only when the rename succeeds.
//
// Return, Enter, Tab, a click elsewhere in the window and the view's own keys (Up,
// Down, Page Up, Page Down) commit. A name that onCommit
// refuses (it has told the user why) leaves the editor open with what was typed and
// gives it the keyboard back, so that the user corrects the name instead of typing it
// again. While onCommit runs (a message box may be up) the editor's loss of focus
// commits nothing; losing the focus to another window or a popup commits nothing
// either: the editor waits for the user to come back.
class CFileNameEditDelegate : public QStyledItemDelegate {
public:
    explicit CFileNameEditDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The length of the part selected first: the text before the last '.' of a file
    // name that has one after its first character, else the whole name.
    static int StemLength(const QString& name, bool isFolder);
    // A key the line editor leaves to the view, which moves its current row with it.
    static bool IsViewKey(int key);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // row, new text; true when the editor may close (renamed, or nothing to do), false
    // when the name was refused and the editor stays open.
    std::function<bool(int, const Base::String&)> onCommit;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Commits the editor's text; closes the editor when onCommit accepts it, else gives
    // the editor the focus again.
    void Commit(QWidget* editor);

    bool committing_ = false; // inside Commit: a nested loss of focus commits nothing
    bool accepted_ = true;    // onCommit's answer to the last commit
};
