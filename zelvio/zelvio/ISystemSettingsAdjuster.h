#pragma once
// The desktop effects of this PC, switched off while the peer views it.
#include "base/Object.h"

// Adjust switches the effects off and remembers them (once: a second Adjust changes
// nothing); Restore puts back what Adjust changed. Used by the channel's dispatcher
// threads, one call at a time.
class ISystemSettingsAdjuster : public virtual Base::Object {
public:
    // Always 1.
    virtual int Adjust() = 0;
    // 0 when nothing was adjusted, else 1.
    virtual int Restore() = 0;
};
