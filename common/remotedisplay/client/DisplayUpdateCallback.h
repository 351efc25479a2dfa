#pragma once
#include "base/Object.h"

namespace RemoteDisplay {

// Told on the polling thread that the client's display state changed, or that no
// state could be had (the client then holds none).
class CDisplayUpdateCallback : public virtual Base::Object {
public:
    virtual void OnDisplayUpdate() = 0;
};

} // namespace RemoteDisplay
