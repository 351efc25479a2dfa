#pragma once
// Looks for a running process in one process group; used to wait until everything a
// started program left running in its group has ended.
#include "platform/EnumerateProcessCallback.h"

namespace Platform {

class CMyProcessEnumCallback : public CEnumerateProcessCallback {
public:
    explicit CMyProcessEnumCallback(DWORD processGroupId) : processGroupId_(processGroupId) {}

    // Stops at the first process of the group and sets the found flag.
    int OnProcess(const ProcessRecord& process) override;
    int get_Found() const { return found_; }

private:
    DWORD processGroupId_;
    int found_ = 0;
};

} // namespace Platform
