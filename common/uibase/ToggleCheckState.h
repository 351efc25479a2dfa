#pragma once
#include "uibase/IUiNode.h"

namespace UIBase {

// What a click on a node's check box does: an unchecked node becomes checked, a
// checked or partly checked one becomes unchecked, each with its whole subtree.
// Returns the node's new state; 0 for a null node.
int ToggleCheckState(IUiNode* node);

} // namespace UIBase
