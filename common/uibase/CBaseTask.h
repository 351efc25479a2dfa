#pragma once
#include "uibase/IBaseTask.h"

namespace UIBase {

// A task over plain fields with defaults: empty (non-null) id, parent id, name and
// texts, type mask 2, an empty item list, value 1 and size -1, value 2 and checked 1.
// Subclasses fill the fields and supply the icons; set_Checked is the only setter.
class CBaseTask : public virtual IBaseTask {
public:
    CBaseTask();

    Base::String get_ID() override;
    Base::String get_ParentID() override;
    Base::String get_DisplayName() override;
    Base::String get_Text1() override;
    Base::String get_Text2() override;
    int get_TypeMask() override;
    Base::SmartPtr<Base::List<Base::String>> get_Items() override;
    std::int64_t get_Value1() override;
    std::int64_t get_Size() override;
    int get_Value2() override;
    int get_Checked() override;
    void set_Checked(int checked) override;

protected:
    ~CBaseTask() override = default;

    Base::String ID;
    Base::String ParentID;
    Base::String DisplayName;
    Base::String Text1;
    Base::String Text2;
    int TypeMask = 2;
    Base::SmartPtr<Base::List<Base::String>> Items;
    std::int64_t Value1 = -1;
    std::int64_t Size = -1;
    int Value2 = 1;
    int Checked = 1;
};

} // namespace UIBase
