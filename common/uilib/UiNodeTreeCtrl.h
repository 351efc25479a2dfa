#pragma once
#include "uibase/IUiNode.h"

#include <QTreeWidget>

namespace UILib {

// A tree of checkable nodes (UIBase::IUiNode; not owned: the owner keeps the tree
// alive while it is shown). Every item carries its node; its check box shows the
// node's state (unchecked, partly checked, checked), and a click on the box checks
// an unchecked node or unchecks a checked or partly checked one with its whole
// subtree, redraws the boxes that changed and posts WM_USER+102 (wParam the node) to
// the parent window.
class CUiNodeTreeCtrl : public QTreeWidget {
public:
    static constexpr UINT CheckChangedMessage = 0x400 + 102;

    explicit CUiNodeTreeCtrl(QWidget* parent = nullptr);

    // Sets up the icon sizes; TRUE.
    BOOL InitializeImageLists();
    // Empties the control and shows root's descendants (root itself gets no item).
    void SetRoot(UIBase::IUiNode* root);
    UIBase::IUiNode* GetRoot() const { return root_; }
    // Adds parent's children, and theirs, under parentItem (null: the top level), in
    // the order in which they were added to their parents.
    void FillTree(UIBase::IUiNode* parent, QTreeWidgetItem* parentItem);
    // The item's box from its node's state.
    void RefreshItemState(QTreeWidgetItem* item);
    // The item, its descendants and its ancestors.
    void RefreshSubtree(QTreeWidgetItem* item);
    static UIBase::IUiNode* NodeOf(const QTreeWidgetItem* item);
    // Where the item's check box is drawn, in viewport coordinates.
    QRect CheckBoxRect(QTreeWidgetItem* item) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void RefreshDescendants(QTreeWidgetItem* item);

    UIBase::IUiNode* root_ = nullptr;
};

} // namespace UILib
