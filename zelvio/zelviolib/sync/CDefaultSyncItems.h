#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "platform/IconCache.h"
#include "zelviolib/sync/CSyncItem.h"

namespace ZelvioLib {

// The default set of sync items: documents, pictures, music, videos, desktop and
// favourites, each with the same folder variable on both PCs (expanded on each PC by
// its own file system; a folder that has no counterpart there stays undefined and its
// item is skipped, see CSyncItem::ExpandFolder). They are made unchecked and marked as
// default items (Flags 0); the documents item leaves out the sub-folders that other
// items or games keep there.
class CDefaultSyncItems {
public:
    using ItemList = Base::List<Base::SmartPtr<CSyncItem>>;

    // The six items in order, with the icons the cache holds (none for a null cache
    // or an id it does not hold). Their names are the ones settings have always kept
    // them under ("My Documents", ...): keys, not what the user reads.
    static Base::SmartPtr<ItemList> Create(Platform::CIconCache* icons);
    // What the user reads for the default item stored as storedName when its folder's
    // own name is not known (the text table's "Documents", ...); empty for any other name.
    static Base::String ShownName(const Base::String& storedName);
};

} // namespace ZelvioLib
