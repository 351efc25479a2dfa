/*
 * Merges weighted stages into a single progress position. Stages are added first, Begin sums their
 * weights, and from then on each accepted tick moves one stage and reports done / total scaled to
 * Range. The two sums mirror the stages: MoveStage adjusts done along with a stage's position, and
 * ResetStage recounts both from scratch. The target IProgress is optional; without one the
 * bookkeeping still runs.
 */
#include "platform/ProgressTicker.h"

#include "base/Exception.h"

#include <cmath>

namespace Platform {
namespace {

// weight x fraction, truncated, never above weight (a weight near 2^64 times 1.0
// rounds up past the largest 64-bit integer in double arithmetic).
ULONGLONG Share(ULONGLONG weight, double fraction) {
    const double units = static_cast<double>(weight) * fraction;
    // A weight of 3 at 0.5 gives 1.5 units, truncated to 1; at 1.0 the comparison returns the
    // weight itself, with no rounding.
    return units >= static_cast<double>(weight) ? weight : static_cast<ULONGLONG>(units);
}

} // namespace

CProgressTicker::CProgressTicker(IProgress* progress) : progress(progress) {}

CProgressStage* CProgressTicker::Find(const char16_t* name) {
    if (name == nullptr)
        return nullptr;
    const auto it = stages.find(std::u16string(name));
    return it == stages.end() ? nullptr : it->second.get();
}

void CProgressTicker::CheckTick(const char16_t* name, std::source_location where) const {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Name is NULL", where);
    if (!begun)
        Base::Throw<Base::InvalidOperationException>(u"Need to call Begin() first", where);
}

void CProgressTicker::AddStage(const char16_t* name, ULONGLONG weight) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Name is NULL");
    // Begin has already summed the weights, so a stage offered later is silently ignored. Before
    // that, adding a name again replaces its stage and does not add the weights together.
    if (begun)
        return;
    stages[std::u16string(name)] = Base::MakeSmart<CProgressStage>(this, name, weight);
}

ISimpleProgress* CProgressTicker::GetStage(const char16_t* name) { return Find(name); }

Base::SmartPtr<CProgressStageAdapter> CProgressTicker::GetStageProgress(const char16_t* name) {
    CProgressStage* stage = Find(name);
    if (stage == nullptr)
        return nullptr;
    // The adapter's range is the stage's weight, so a job that runs to its total ticks exactly
    // that weight.
    return Base::MakeSmart<CProgressStageAdapter>(Base::SmartPtr<ISimpleProgress>(stage), stage->weight);
}

void CProgressTicker::Begin() {
    begun = 1;
    // The sum, not added to what was there: a second Begin, or a ResetStage before
    // the first, must not count the weights twice.
    total = 0;
    for (const auto& entry : stages)
        total += entry.second->weight;
    if (progress) {
        progress->Begin(Range);
        progress->SetPosition(0);
    }
}

void CProgressTicker::SetText(const char16_t* text) {
    if (progress)
        progress->SetText(text);
}

void CProgressTicker::SetDetailText(const char16_t* text) {
    if (progress)
        progress->SetDetailText(text);
}

void CProgressTicker::MoveStage(CProgressStage& stage, ULONGLONG newPosition) {
    // Unsigned wrap-around makes this right when the stage moves back as well.
    done = done - stage.position + newPosition;
    stage.position = newPosition;
}

void CProgressTicker::TickStage(const char16_t* name, ULONGLONG count) {
    CheckTick(name);
    if (CProgressStage* stage = Find(name)) {
        // Comparing count with the room left avoids computing position + count, which could
        // overflow. With weight 10 and position 7 the room is 3, so a count of 5 stops at 10.
        const ULONGLONG room = stage->weight - stage->position;
        MoveStage(*stage, count >= room ? stage->weight : stage->position + count);
    }
    // An unknown name moves nothing but still reports the unchanged position.
    Report();
}

void CProgressTicker::TickStagePercent(const char16_t* name, double fraction) {
    CheckTick(name);
    if (!(fraction >= 0.0 && fraction <= 1.0)) // also false for NaN
        return;
    if (CProgressStage* stage = Find(name))
        MoveStage(*stage, Share(stage->weight, fraction));
    Report();
}

void CProgressTicker::ResetStage(const char16_t* name) {
    // Unlike the ticks, this needs no earlier Begin, and a null or unknown name only leads to the
    // recount and a report.
    if (CProgressStage* stage = Find(name))
        stage->position = 0;
    total = 0;
    done = 0;
    for (const auto& entry : stages) {
        total += entry.second->weight;
        done += entry.second->position;
    }
    Report();
}

void CProgressTicker::CompleteStage(const char16_t* name) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Name is NULL");
    TickStagePercent(name, 1.0);
}

void CProgressTicker::Complete() {
    // Moves only the display: the stages and done stay as they are, so a later tick reports the
    // real share again.
    if (progress)
        progress->SetPosition(Range);
}

void CProgressTicker::Report() {
    if (!progress)
        return;
    // Nothing to weigh gives 0, not a division by zero.
    const double perMille =
        total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total) * static_cast<double>(Range);
    // The fraction is cut off, so the full Range appears only once the quotient reaches it.
    progress->SetPosition(static_cast<int>(static_cast<std::uint32_t>(perMille)));
}

} // namespace Platform
