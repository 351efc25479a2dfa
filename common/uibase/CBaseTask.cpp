/*
 * Hands out the task's fields as they stand, without computing or checking, so callers see
 * whatever a subclass last stored.
 */
#include "uibase/CBaseTask.h"

namespace UIBase {

// Creates the list up front, so subclasses can add to Items at once without testing it for null.
CBaseTask::CBaseTask() : Items(Base::MakeSmart<Base::List<Base::String>>()) {}

Base::String CBaseTask::get_ID() { return ID; }

Base::String CBaseTask::get_ParentID() { return ParentID; }

Base::String CBaseTask::get_DisplayName() { return DisplayName; }

Base::String CBaseTask::get_Text1() { return Text1; }

Base::String CBaseTask::get_Text2() { return Text2; }

int CBaseTask::get_TypeMask() { return TypeMask; }

Base::SmartPtr<Base::List<Base::String>> CBaseTask::get_Items() { return Items; }

std::int64_t CBaseTask::get_Value1() { return Value1; }

std::int64_t CBaseTask::get_Size() { return Size; }

int CBaseTask::get_Value2() { return Value2; }

int CBaseTask::get_Checked() { return Checked; }

void CBaseTask::set_Checked(int checked) { Checked = checked; }

} // namespace UIBase
