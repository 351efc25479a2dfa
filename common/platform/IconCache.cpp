/*
 * Maps integer ids to shared icons through one dictionary that the constructor creates empty.
 */
#include "platform/IconCache.h"

#include "base/Exception.h"

namespace Platform {

CIconCache::CIconCache() : icons_(new Base::Dictionary<int, Base::SmartPtr<CIcon>>()) {}

Base::SmartPtr<CIcon> CIconCache::GetIcon(int id) const {
    Base::SmartPtr<CIcon> icon;
    // The result needs no check: icon starts null, which is the answer for an unknown id.
    icons_->TryGetValue(id, icon);
    return icon;
}

void CIconCache::SetIcon(int id, Base::SmartPtr<CIcon> icon) {
    if (!icon)
        Base::Throw<Base::ArgumentNullException>(u"Argument Icon is NULL");
    icons_->set_Item(id, icon);
}

} // namespace Platform
