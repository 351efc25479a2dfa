/*
 * Steps a cursor from -1 to one past the count and never back, so a list can be walked once.
 */
#include "zelviolib/sync/CFolderItemList.h"

namespace ZelvioLib {

int CFolderItemList::GetNext(Base::SmartPtr<CFolderItem>& item) {
    if (cursor < 0) {
        item = Base::MakeSmart<CFolderItem>(1);
        cursor = 0;
        return 1;
    }
    if (cursor < get_Count()) {
        item = get_Item(cursor);
        ++cursor;
        return 1;
    }
    // An empty list gets here on its second call.
    if (cursor == get_Count()) {
        item = Base::MakeSmart<CFolderItem>(0);
        ++cursor;
        return 1;
    }
    return 0;
}

} // namespace ZelvioLib
