#include "platform/QueueWorkItem.h"

#include "base/Exception.h"

namespace Platform {

bool CQueueWorkItem::ExecuteCatching(CQueueWorkItem& item, const Base::SmartPtr<CEvent>& cancelEvent) {
    try {
        item.Execute(cancelEvent);
        return true;
    } catch (Base::Exception* e) {
        delete e; // already logged where it was thrown
    } catch (...) {
    }
    return false;
}

} // namespace Platform
