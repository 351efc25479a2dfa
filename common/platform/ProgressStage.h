#pragma once
#include "base/String.h"
#include "platform/ISimpleProgress.h"

namespace Platform {

class CProgressTicker;

// One named, weighted stage of a CProgressTicker, as the piece of work that runs
// in it sees it: ticks go to the ticker under the stage's name. The ticker owns its
// stages; a stage must not be used after its ticker is gone.
class CProgressStage : public ISimpleProgress {
public:
    // Throws ArgumentNullException for a null name ("Argument name is NULL"), then
    // for a null ticker ("Argument Ticker is NULL").
    CProgressStage(CProgressTicker* ticker, const char16_t* name, ULONGLONG weight);

    void Tick(ULONGLONG count) override;
    void SetText(const char16_t* text) override;
    // Sets the stage to this fraction (0.0 to 1.0) of its weight.
    virtual void TickPercent(double fraction);

    const Base::String& GetName() const { return name; }
    ULONGLONG GetPosition() const { return position; }
    ULONGLONG GetWeight() const { return weight; }

private:
    friend class CProgressTicker; // keeps position and the ticker's sums in step

    Base::String name;
    ULONGLONG position = 0;
    ULONGLONG weight;
    CProgressTicker* ticker;
};

} // namespace Platform
