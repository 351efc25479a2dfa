#pragma once
#include "base/Object.h"
#include "base/WinTypes.h"

namespace Platform {

// The narrow progress that one piece of work sees: units done, and a status text.
class ISimpleProgress : public virtual Base::Object {
public:
    // `count` more units are done.
    virtual void Tick(ULONGLONG count) = 0;
    // A status text; ignored unless overridden.
    virtual void SetText(const char16_t* text);
};

} // namespace Platform
