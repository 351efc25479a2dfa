#pragma once
#include "base/SmartPtr.h"
#include "platform/IProgress.h"
#include "platform/ISimpleProgress.h"

namespace Platform {

// Lets code that reports through IProgress (a total, then absolute positions) tick
// an ISimpleProgress: the whole IProgress job is worth `range` units, and the
// adapter ticks only forward, by what the position gained since the last tick.
class CProgressStageAdapter : public IProgress {
public:
    // A null simpleProgress throws ArgumentNullException "Argument simpleProgress is NULL".
    CProgressStageAdapter(Base::SmartPtr<ISimpleProgress> simpleProgress, ULONGLONG range);

    // The total, taken as unsigned.
    void Begin(int total) override;
    // The position, taken as unsigned and capped at the total.
    void SetPosition(int position) override;
    void SetText(const char16_t* text) override;
    void SetDetailText(const char16_t* text) override;
    void Finish(int result) override;

private:
    Base::SmartPtr<ISimpleProgress> simpleProgress;
    ULONGLONG range;
    ULONGLONG reported = 0; // units ticked so far
    ULONGLONG total = 1;
    ULONGLONG position = 0;
};

} // namespace Platform
