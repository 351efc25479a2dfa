#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/IProgress.h"
#include "platform/ISimpleProgress.h"
#include "platform/ProgressStage.h"
#include "platform/ProgressStageAdapter.h"

#include <source_location>
#include <string>
#include <unordered_map>

namespace Platform {

// Joins the pieces of one job into one progress bar: the job is split into named
// stages with weights (as a rule their byte counts), work is ticked into the stages,
// and the whole job is reported to `progress` as a position from 0 to 1000.
//
// Stages are added before Begin; ticks are accepted only after it. Not thread-safe:
// one thread ticks at a time (the sink may be called from that thread).
class CProgressTicker : public virtual Base::Object {
public:
    static constexpr int Range = 1000;

    // `progress` may be null (counts are kept, nothing is reported); it is not
    // reference-counted and must outlive the ticker.
    explicit CProgressTicker(IProgress* progress);

    // Adds (or replaces) a stage with position 0; ignored after Begin. A null name
    // throws ArgumentNullException "Argument Name is NULL".
    virtual void AddStage(const char16_t* name, ULONGLONG weight);
    // The stage, null for a null or unknown name; valid while the ticker lives.
    virtual ISimpleProgress* GetStage(const char16_t* name);
    // An IProgress over the stage whose whole range is the stage's weight; null for
    // a null or unknown name.
    virtual Base::SmartPtr<CProgressStageAdapter> GetStageProgress(const char16_t* name);
    // Sums the weights and reports the start of a 0..1000 job.
    virtual void Begin();
    virtual void SetText(const char16_t* text);
    virtual void SetDetailText(const char16_t* text);
    // Adds units to a stage, up to its weight, and reports. A null name throws
    // ArgumentNullException; before Begin, InvalidOperationException "Need to call
    // Begin() first". An unknown name changes nothing but still reports.
    virtual void TickStage(const char16_t* name, ULONGLONG count);
    // Sets a stage to a fraction of its weight (it may go back) and reports; a
    // fraction outside 0.0..1.0 (or not a number) is ignored. Same checks as TickStage.
    virtual void TickStagePercent(const char16_t* name, double fraction);
    // Sets a stage back to 0 and reports.
    virtual void ResetStage(const char16_t* name);
    // Sets a stage to its full weight and reports. Same checks as TickStage.
    virtual void CompleteStage(const char16_t* name);
    // Reports the whole job as done.
    virtual void Complete();

    ULONGLONG GetTotal() const { return total; }
    ULONGLONG GetDone() const { return done; }

private:
    CProgressStage* Find(const char16_t* name);
    void CheckTick(const char16_t* name, std::source_location where = std::source_location::current()) const;
    void MoveStage(CProgressStage& stage, ULONGLONG newPosition);
    void Report();

    std::unordered_map<std::u16string, Base::SmartPtr<CProgressStage>> stages;
    IProgress* progress;
    int begun = 0;
    ULONGLONG total = 0; // the sum of the stage weights
    ULONGLONG done = 0;  // the sum of the stage positions
};

} // namespace Platform
