#include "platform/ProgressStageAdapter.h"

#include "base/Exception.h"

namespace Platform {

CProgressStageAdapter::CProgressStageAdapter(Base::SmartPtr<ISimpleProgress> simpleProgress, ULONGLONG range)
    : simpleProgress(std::move(simpleProgress)), range(range) {
    if (!this->simpleProgress)
        Base::Throw<Base::ArgumentNullException>(u"Argument simpleProgress is NULL");
}

void CProgressStageAdapter::Begin(int total) { this->total = static_cast<std::uint32_t>(total); }

void CProgressStageAdapter::SetPosition(int position) {
    ULONGLONG p = static_cast<std::uint32_t>(position);
    if (p > total)
        p = total;
    this->position = p;
    // A job of 0 units is worth nothing; the quotient would be undefined.
    if (total == 0)
        return;
    const double units = static_cast<double>(p) / static_cast<double>(total) * static_cast<double>(range);
    // A range near 2^64 can round up past what a 64-bit integer holds.
    const ULONGLONG v = units >= static_cast<double>(range) ? range : static_cast<ULONGLONG>(units);
    if (v > reported) {
        simpleProgress->Tick(v - reported);
        reported = v;
    }
}

void CProgressStageAdapter::SetText(const char16_t* text) { simpleProgress->SetText(text); }

void CProgressStageAdapter::SetDetailText(const char16_t*) {}

void CProgressStageAdapter::Finish(int) {}

} // namespace Platform
