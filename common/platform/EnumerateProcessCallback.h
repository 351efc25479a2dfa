#pragma once
// Receiver of CProcess::EnumerateProcesses: one call per running process.
#include "base/String.h"
#include "base/WinTypes.h"

namespace Platform {

struct ProcessRecord {
    Base::String ImageName; // the program's name ("Idle" for a process without one)
    DWORD ProcessId = 0;
    DWORD ParentProcessId = 0;
    DWORD ProcessGroupId = 0;
};

class CEnumerateProcessCallback {
public:
    virtual ~CEnumerateProcessCallback() = default;
    // Non-zero continues the enumeration, 0 stops it.
    virtual int OnProcess(const ProcessRecord& process) = 0;
};

} // namespace Platform
