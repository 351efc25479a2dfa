#pragma once
// The system icons by id.
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/Icon.h"

namespace Platform {

// Icons by a small integer id: 1 a folder, 2 a file without an icon of its own, 6 the
// computer, 17 to 21 the drives (fixed, network, optical, removable, RAM disk), 22 to
// 26 and 28 and 30 the user folders, 35 a user profile, 36 several items. Filled once
// during the platform start-up and only read afterwards, from any thread.
class CIconCache : public virtual Base::Object {
public:
    CIconCache();

    // The icon stored under the id; null when there is none.
    Base::SmartPtr<CIcon> GetIcon(int id) const;
    // Stores or replaces; a null icon throws ArgumentNullException "Argument Icon is NULL".
    void SetIcon(int id, Base::SmartPtr<CIcon> icon);

private:
    Base::SmartPtr<Base::Dictionary<int, Base::SmartPtr<CIcon>>> icons_;
};

} // namespace Platform
