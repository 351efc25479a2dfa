#pragma once
#include "base/Object.h"

namespace ZelvioLib {

class CFolderItem;

// Decides which listed items take part in a synchronisation.
class CFolderItemFilter : public virtual Base::Object {
public:
    // Nonzero when the item takes part.
    virtual int IncludeItem(CFolderItem* item) = 0;

protected:
    CFolderItemFilter() = default;
    ~CFolderItemFilter() override = default;
};

} // namespace ZelvioLib
