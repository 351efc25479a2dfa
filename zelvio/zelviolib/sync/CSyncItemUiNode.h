#pragma once
#include "base/SmartPtr.h"
#include "uibase/CUiNode.h"
#include "zelviolib/sync/CSyncItem.h"

namespace ZelvioLib {

// The tree node of one sync item: the name the user reads and the item's icon
// handles, no size, and a check box that is the item's Enabled switch (a node for a
// disabled item starts unchecked; every check change made through the tree is written
// into the item). The node keeps its item alive.
class CSyncItemUiNode : public UIBase::CUiNode {
public:
    // A null item throws ArgumentNullException "Argument SyncItem is NULL". shownName:
    // the name to show in place of the item's own (which settings keep), or empty.
    explicit CSyncItemUiNode(Base::SmartPtr<CSyncItem> SyncItem, Base::String shownName = Base::String());

    Base::SmartPtr<CSyncItem> get_SyncItem() const { return SyncItem; }

    Base::String get_ID() override;
    Base::SmartPtr<Base::List<Base::String>> get_Items() override;
    Base::String get_DisplayName() override;
    Base::String get_Text1() override;
    Base::String get_Text2() override;
    std::int64_t get_Size() override;
    // The icon's small handle; 0 without an icon.
    HICON get_Icon() override;
    // The icon's large handle; the small one when there is no large one.
    HICON get_Icon2() override;
    bool GetModelChecked() override;
    void SetModelChecked(bool checked) override;

protected:
    ~CSyncItemUiNode() override = default;

private:
    Base::SmartPtr<CSyncItem> SyncItem;
    Base::String shownName;
};

} // namespace ZelvioLib
