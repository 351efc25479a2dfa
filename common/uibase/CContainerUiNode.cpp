/*
 * Gives fixed, empty answers for a node that has no task behind it, and keeps the checked flag
 * that the base class reads and writes in a field of its own.
 */
#include "uibase/CContainerUiNode.h"

namespace UIBase {

Base::String CContainerUiNode::get_ID() { return Base::String(); }

// Null rather than an empty list, so callers must test before iterating.
Base::SmartPtr<Base::List<Base::String>> CContainerUiNode::get_Items() { return nullptr; }

Base::String CContainerUiNode::get_DisplayName() { return name; }

Base::String CContainerUiNode::get_Text1() { return Base::String(); }

Base::String CContainerUiNode::get_Text2() { return Base::String(); }

std::int64_t CContainerUiNode::get_Size() { return -1; }

HICON CContainerUiNode::get_Icon() { return 0; }

HICON CContainerUiNode::get_Icon2() { return 0; }

bool CContainerUiNode::GetModelChecked() { return checked != 0; }

void CContainerUiNode::SetModelChecked(bool value) { checked = value ? 1 : 0; }

} // namespace UIBase
