/*
 * Flips one node's check box through IUiNode and reports the state read back from the node.
 */
#include "uibase/ToggleCheckState.h"

namespace UIBase {

int ToggleCheckState(IUiNode* node) {
    if (node == nullptr)
        return 0;
    const bool unchecked = node->GetCheckState() < IUiNode::PartlyChecked;
    node->SetCheckState(unchecked ? IUiNode::Checked : IUiNode::Unchecked);
    return node->GetCheckState();
}

} // namespace UIBase
