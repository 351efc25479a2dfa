#pragma once
// The running processes of the machine.
#include "platform/EnumerateProcessCallback.h"

namespace Platform {

class CProcess {
public:
    // Calls callback once per running process (processes that have ended but not yet
    // been reaped are not running), until it returns 0. 1 when the list was walked;
    // 0 with the last error set when it cannot be read. Null throws ArgumentNullException.
    static int EnumerateProcesses(CEnumerateProcessCallback* callback);
};

} // namespace Platform
