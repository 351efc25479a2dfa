#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <cstdint>

namespace UIBase {

// One entry of a task list that the user ticks in a tree: an id, its parent's id, a
// name, a size, icons and a checked flag.
class IBaseTask : public virtual Base::Object {
public:
    // The key of the tree's node dictionary.
    virtual Base::String get_ID() = 0;
    // The parent's id; the null string for a task directly under the root (an empty
    // id is an id like any other).
    virtual Base::String get_ParentID() = 0;
    virtual Base::String get_DisplayName() = 0;
    virtual Base::String get_Text1() = 0;
    virtual Base::String get_Text2() = 0;
    // The bit mask of the task's kind (see CUiNode::SetCheckByMask).
    virtual int get_TypeMask() = 0;
    virtual Base::SmartPtr<Base::List<Base::String>> get_Items() = 0;
    virtual std::int64_t get_Value1() = 0;
    // Bytes of the task's data; -1 when unknown.
    virtual std::int64_t get_Size() = 0;
    // A run flag: 0 keeps a checked task from being run.
    virtual int get_Value2() = 0;
    // Non-zero when the task is selected.
    virtual int get_Checked() = 0;
    virtual void set_Checked(int checked) = 0;
    // Headless icon handles; 0 for none.
    virtual HICON get_Icon() = 0;
    virtual HICON get_Icon2() = 0;

protected:
    ~IBaseTask() override = default;
};

} // namespace UIBase
