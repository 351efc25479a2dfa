/*
 * Counts by recursion. A node that is neither checked nor partly checked ends the descent there,
 * so its children are not read at all.
 */
#include "uibase/CountCheckedNodes.h"

namespace UIBase {

int CountCheckedNodes(IUiNode* node, bool leavesOnly) {
    if (node == nullptr || node->GetCheckState() < IUiNode::PartlyChecked)
        return 0;
    IUiNode* firstChild = node->GetFirstChild();
    int count = node->GetParent() != nullptr && (!leavesOnly || firstChild == nullptr) ? 1 : 0;
    for (IUiNode* child = firstChild; child != nullptr; child = child->GetNextSibling())
        count += CountCheckedNodes(child, leavesOnly);
    return count;
}

} // namespace UIBase
