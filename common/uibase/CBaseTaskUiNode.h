#pragma once
#include "uibase/CUiNode.h"
#include "uibase/IBaseTask.h"

namespace UIBase {

// The tree node of one task: every question about content goes to the task, and the
// task's checked flag follows the check box (a parent task is checked exactly when
// at least one of its descendants is). The node keeps its task alive.
class CBaseTaskUiNode : public CUiNode {
public:
    // A null task throws ArgumentNullException "Argument task is NULL".
    explicit CBaseTaskUiNode(Base::SmartPtr<IBaseTask> task);

    Base::SmartPtr<IBaseTask> get_Task() const { return task; }

    int GetTypeMask() override;
    bool GetModelChecked() override;
    void SetModelChecked(bool checked) override;
    Base::String get_ID() override;
    Base::SmartPtr<Base::List<Base::String>> get_Items() override;
    Base::String get_DisplayName() override;
    Base::String get_Text1() override;
    Base::String get_Text2() override;
    std::int64_t get_Size() override;
    HICON get_Icon() override;
    HICON get_Icon2() override;

protected:
    ~CBaseTaskUiNode() override = default;

private:
    Base::SmartPtr<IBaseTask> task;
};

} // namespace UIBase
