#pragma once
#include "base/WinTypes.h"

#include <string>
#include <vector>

namespace AdvancedPlatform {

// Runs a program and gives back what it printed: no shell, the arguments exactly as
// given, input from /dev/null, error output discarded.
class CCommandRunner {
public:
    // Runs `program` (looked up on PATH when it has no '/') with `args`, collecting at
    // most maxOutput bytes of its standard output, and waits for it up to timeoutMs
    // (then it is killed). True when it ran and exited, with its exit code (128 +
    // signal when a signal ended it); false when it could not be started or ran out
    // of time.
    static bool Run(const std::string& program, const std::vector<std::string>& args, std::string& output,
                    int& exitCode, DWORD timeoutMs = 60000, std::size_t maxOutput = 1 << 20);
};

} // namespace AdvancedPlatform
