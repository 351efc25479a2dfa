#pragma once
#include "uibase/CUiNode.h"

namespace UIBase {

// The invisible root of a tree: shown as "Root", with no id, items, texts, size
// (-1) or icons. Its own checked flag (1 at first) is the object behind it.
class CContainerUiNode : public CUiNode {
public:
    CContainerUiNode() = default;

    Base::String get_ID() override;
    Base::SmartPtr<Base::List<Base::String>> get_Items() override;
    Base::String get_DisplayName() override;
    Base::String get_Text1() override;
    Base::String get_Text2() override;
    std::int64_t get_Size() override;
    HICON get_Icon() override;
    HICON get_Icon2() override;
    bool GetModelChecked() override;
    void SetModelChecked(bool checked) override;

protected:
    ~CContainerUiNode() override = default;

private:
    int checked = 1;
    Base::String name = u"Root";
};

} // namespace UIBase
