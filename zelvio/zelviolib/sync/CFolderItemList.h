#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "zelviolib/sync/CFolderItem.h"

namespace ZelvioLib {

// A sorted folder listing, walked with GetNext: a BeginMarker first, then the
// items in index order, then an EndMarker, then nothing.
class CFolderItemList : public Base::List<Base::SmartPtr<CFolderItem>> {
public:
    CFolderItemList() = default;

    // 1 with the next item; 0 (item unchanged) once the EndMarker was given.
    int GetNext(Base::SmartPtr<CFolderItem>& item);

protected:
    ~CFolderItemList() override = default;

private:
    int cursor = -1;
};

} // namespace ZelvioLib
