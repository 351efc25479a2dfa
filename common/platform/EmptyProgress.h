#pragma once
#include "base/SmartPtr.h"
#include "platform/ISimpleProgress.h"

namespace Platform {

// An ISimpleProgress that ignores everything, for callers that pass no progress.
class CEmptyProgress : public ISimpleProgress {
public:
    void Tick(ULONGLONG count) override;
    void SetText(const char16_t* text) override;

    // The process-wide instance; it lives until the process exits.
    static Base::SmartPtr<CEmptyProgress> Instance();
};

} // namespace Platform
