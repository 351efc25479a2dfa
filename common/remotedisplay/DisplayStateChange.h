#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "remotedisplay/RemoteDisplayTypes.h"

namespace RemoteDisplay {

class CDisplayState;

// A change of the whole display (the pointer, the clipboard). Records are immutable
// and may share their parts with the states they are applied to.
class CDisplayStateChange : public virtual Base::Object {
public:
    // 1 when applied, 0 when the record cannot be applied (nothing changed then).
    virtual int Apply(const Base::SmartPtr<CDisplayState>& displayState) = 0;
    // The body without its type code; 1, or 0 when it cannot be written.
    virtual int Serialize(Base::Stream* s) = 0;
    virtual DisplayChangeType GetType() = 0;

    // The body of a record of the given type; null for an unknown type or a body that
    // is refused. Short reads throw IOException "ReadPrimitive failed".
    static Base::SmartPtr<CDisplayStateChange> Deserialize(DisplayChangeType type, Base::Stream* s);
};

} // namespace RemoteDisplay
