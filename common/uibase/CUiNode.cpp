/*
 * Links nodes into a tree and keeps their cached check states in step: setting a node pushes the
 * state down to its descendants, then recomputes its ancestors. AddChild does not touch states
 * already computed, so build the tree before reading them.
 */
#include "uibase/CUiNode.h"

#include "base/Exception.h"

namespace UIBase {

Base::SmartPtr<CUiNode> CUiNode::AddChild(Base::SmartPtr<CUiNode> child) {
    if (child.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument child is NULL");
    // The old first child must be handed on before firstChild is replaced, or its chain would be
    // released. The child's own sibling link is overwritten.
    child->nextSibling = firstChild;
    child->parent = this;
    firstChild = child;
    return child;
}

IUiNode* CUiNode::GetParent() { return parent; }

IUiNode* CUiNode::GetNextSibling() { return nextSibling.get(); }

IUiNode* CUiNode::GetFirstChild() { return firstChild.get(); }

int CUiNode::GetCheckState() {
    if (checkState == 0)
        UpdateCheckState();
    return checkState;
}

void CUiNode::SetCheckState(int state) {
    if (state != Unchecked && state != Checked)
        return;
    SetModelChecked(state == Checked);
    // Each child's call also recomputes this node, which may pass through PartlyChecked until the
    // last child is done.
    for (CUiNode* child = firstChild.get(); child != nullptr; child = child->nextSibling.get())
        child->SetCheckState(state);
    checkState = state;
    for (CUiNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent)
        ancestor->UpdateCheckState();
}

void CUiNode::UpdateCheckState() {
    if (firstChild.IsNull()) {
        checkState = GetModelChecked() ? Checked : Unchecked;
        return;
    }
    // Children Checked and Unchecked leave all false and any true, which gives PartlyChecked.
    bool all = true;
    bool any = false;
    for (CUiNode* child = firstChild.get(); child != nullptr; child = child->nextSibling.get()) {
        const int state = child->GetCheckState();
        all = all && state == Checked;
        any = any || state == Checked || state == PartlyChecked;
    }
    checkState = all ? Checked : any ? PartlyChecked : Unchecked;
    // A partly checked parent counts as checked in its model.
    SetModelChecked(checkState != Unchecked);
}

int CUiNode::GetTypeMask() { return 2; }

void CUiNode::SetCheckByMask(int mask) {
    // With the default type mask 2, mask 6 checks the leaf and mask 4 unchecks it.
    if (firstChild.IsNull())
        SetCheckState((mask & GetTypeMask()) != 0 ? Checked : Unchecked);
}

} // namespace UIBase
