/*
 * Forwards each question to the wrapped task at the moment it is asked and keeps no copy of the
 * answers, so a changed text or size shows on the next call. The check state is the exception,
 * since the base class caches it.
 */
#include "uibase/CBaseTaskUiNode.h"

#include "base/Exception.h"

namespace UIBase {

namespace {

// Called from the initializer list, so a null task is refused before any method could use it.
Base::SmartPtr<IBaseTask> NonNull(Base::SmartPtr<IBaseTask> task) {
    if (task.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument task is NULL");
    return task;
}

} // namespace

CBaseTaskUiNode::CBaseTaskUiNode(Base::SmartPtr<IBaseTask> task) : task(NonNull(task)) {}

int CBaseTaskUiNode::GetTypeMask() { return task->get_TypeMask(); }

// Any non-zero flag reads as checked, but writing stores just 1 or 0.
bool CBaseTaskUiNode::GetModelChecked() { return task->get_Checked() != 0; }

void CBaseTaskUiNode::SetModelChecked(bool checked) { task->set_Checked(checked ? 1 : 0); }

Base::String CBaseTaskUiNode::get_ID() { return task->get_ID(); }

Base::SmartPtr<Base::List<Base::String>> CBaseTaskUiNode::get_Items() { return task->get_Items(); }

Base::String CBaseTaskUiNode::get_DisplayName() { return task->get_DisplayName(); }

Base::String CBaseTaskUiNode::get_Text1() { return task->get_Text1(); }

Base::String CBaseTaskUiNode::get_Text2() { return task->get_Text2(); }

std::int64_t CBaseTaskUiNode::get_Size() { return task->get_Size(); }

HICON CBaseTaskUiNode::get_Icon() { return task->get_Icon(); }

HICON CBaseTaskUiNode::get_Icon2() { return task->get_Icon2(); }

} // namespace UIBase
