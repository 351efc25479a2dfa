#include "platform/EmptyProgress.h"

namespace Platform {

void CEmptyProgress::Tick(ULONGLONG) {}

void CEmptyProgress::SetText(const char16_t*) {}

Base::SmartPtr<CEmptyProgress> CEmptyProgress::Instance() {
    // The reference held here keeps the copies handed out from ever deleting it;
    // built on first use, so other static initialisers may already ask for it.
    static const Base::SmartPtr<CEmptyProgress> instance = Base::MakeSmart<CEmptyProgress>();
    return instance;
}

} // namespace Platform
