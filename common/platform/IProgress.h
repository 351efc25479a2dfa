#pragma once
#include "base/Object.h"

namespace Platform {

// Where a job reports how far it has got. Engines call it from worker threads;
// implementations that touch windows pass the calls on to the window's thread.
class IProgress : public virtual Base::Object {
public:
    // A job of `total` units starts.
    virtual void Begin(int total) = 0;
    // Units done so far.
    virtual void SetPosition(int position) = 0;
    // The status line; null and empty are different texts.
    virtual void SetText(const char16_t* text) = 0;
    // A second status line.
    virtual void SetDetailText(const char16_t* text) = 0;
    // The job ended with this result code.
    virtual void Finish(int result) = 0;
};

} // namespace Platform
