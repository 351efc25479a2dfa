/*
 * Flags the first process whose group matches, then ends the enumeration by returning 0.
 */
#include "platform/MyProcessEnumCallback.h"

namespace Platform {

int CMyProcessEnumCallback::OnProcess(const ProcessRecord& process) {
    if (process.ProcessGroupId != processGroupId_) return 1;
    found_ = 1;
    return 0;
}

} // namespace Platform
