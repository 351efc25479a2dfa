#pragma once
#include "base/SmartPtr.h"
#include "uibase/IUiNode.h"

namespace UIBase {

// A node with a tri-state check box that stays consistent with its descendants and
// ancestors and writes each node's checked flag back into the object it stands for
// (through GetModelChecked / SetModelChecked, which subclasses implement).
//
// A parent owns its first child and each node owns its next sibling, so a whole tree
// lives as long as its root is referenced; the parent link is a plain pointer.
// Children stand in the reverse order of their addition (AddChild prepends).
//
// A node's state is computed on first use: a leaf takes it from its object; a parent
// is Checked when all children are, PartlyChecked when any child is checked or partly
// checked, Unchecked otherwise, and writes "checked" to its object when it is not
// Unchecked. Changes made to the objects behind the nodes without going through the
// nodes are not seen until the tree is rebuilt. No locks: one thread at a time.
class CUiNode : public virtual IUiNode {
public:
    CUiNode() = default;
    CUiNode(const CUiNode&) = delete;
    CUiNode& operator=(const CUiNode&) = delete;

    // Makes child the new first child (the former first child becomes its next
    // sibling) and this node its parent; returns child. A null child throws
    // ArgumentNullException "Argument child is NULL".
    Base::SmartPtr<CUiNode> AddChild(Base::SmartPtr<CUiNode> child);

    IUiNode* GetParent() override;
    IUiNode* GetNextSibling() override;
    IUiNode* GetFirstChild() override;
    // Computes the state first when it is still 0.
    int GetCheckState() override;
    // For Unchecked or Checked: writes the model of this node, sets the same state on
    // every descendant, stores it, and recomputes every ancestor up to the root.
    // Other values change nothing.
    void SetCheckState(int state) override;

    // Recomputes this node's state (see the class comment).
    void UpdateCheckState();

    // The bit mask of the node's kind, for SetCheckByMask; 2 by default.
    virtual int GetTypeMask();
    // A leaf becomes Checked when mask shares a bit with GetTypeMask, else Unchecked;
    // a node with children is left as it is.
    virtual void SetCheckByMask(int mask);
    // Whether the object behind the node is checked.
    virtual bool GetModelChecked() = 0;
    // Writes the checked flag to the object behind the node.
    virtual void SetModelChecked(bool checked) = 0;

protected:
    ~CUiNode() override = default;

private:
    int checkState = 0;
    CUiNode* parent = nullptr;
    // Declared after the sibling, so a node releases its first child, then its next sibling.
    Base::SmartPtr<CUiNode> nextSibling;
    Base::SmartPtr<CUiNode> firstChild;
};

} // namespace UIBase
