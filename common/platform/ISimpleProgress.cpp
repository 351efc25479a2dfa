/*
 * Supplies the do-nothing status text, so an implementer has to write only Tick.
 */
#include "platform/ISimpleProgress.h"

namespace Platform {

void ISimpleProgress::SetText(const char16_t*) {}

} // namespace Platform
