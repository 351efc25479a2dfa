/*
 * Adapts a sync item to the tree's node interface: icons, check state and, unless a shown name was
 * given, the name are read from the held item on each call, so later changes to the item show
 * without a copy kept here. A check change goes straight into the item. The constructor rejects a
 * null item, which is why the other methods use it without a test.
 */
#include "zelviolib/sync/CSyncItemUiNode.h"

#include "base/Exception.h"

namespace ZelvioLib {

namespace {

Base::SmartPtr<CSyncItem> NonNull(Base::SmartPtr<CSyncItem> item) {
    if (item.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument SyncItem is NULL");
    return item;
}

} // namespace

CSyncItemUiNode::CSyncItemUiNode(Base::SmartPtr<CSyncItem> SyncItem, Base::String shownName)
    : SyncItem(NonNull(SyncItem)), shownName(std::move(shownName)) {}

Base::String CSyncItemUiNode::get_ID() { return Base::String(); }

Base::SmartPtr<Base::List<Base::String>> CSyncItemUiNode::get_Items() { return nullptr; }

Base::String CSyncItemUiNode::get_DisplayName() {
    return shownName.IsNullOrEmpty() ? SyncItem->get_DisplayName() : shownName;
}

Base::String CSyncItemUiNode::get_Text1() { return Base::String(); }

Base::String CSyncItemUiNode::get_Text2() { return Base::String(); }

std::int64_t CSyncItemUiNode::get_Size() { return 0; }

HICON CSyncItemUiNode::get_Icon() {
    Base::SmartPtr<Platform::CIcon> icon = SyncItem->get_Icon();
    return icon.IsNull() ? 0 : icon->get_Handle();
}

HICON CSyncItemUiNode::get_Icon2() {
    Base::SmartPtr<Platform::CIcon> icon = SyncItem->get_Icon();
    // Both a missing icon and a large handle of 0 fall through to the small handle.
    if (!icon.IsNull() && icon->get_LargeHandle() != 0)
        return icon->get_LargeHandle();
    return get_Icon();
}

// Any nonzero Enabled counts as checked, while SetModelChecked stores 1 or 0.
bool CSyncItemUiNode::GetModelChecked() { return SyncItem->get_Enabled() != 0; }

void CSyncItemUiNode::SetModelChecked(bool checked) { SyncItem->set_Enabled(checked ? 1 : 0); }

} // namespace ZelvioLib
