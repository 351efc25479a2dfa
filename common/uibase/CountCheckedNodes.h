#pragma once
#include "uibase/IUiNode.h"

namespace UIBase {

// The number of checked or partly checked nodes below node. A node that is not
// checked or partly checked counts 0 with its whole subtree; the root (a node without
// parent) never counts itself; with leavesOnly only nodes without children count.
// A null node counts 0.
int CountCheckedNodes(IUiNode* node, bool leavesOnly);

} // namespace UIBase
