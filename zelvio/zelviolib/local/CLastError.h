#pragma once
#include "base/WinTypes.h"

#include <atomic>

namespace ZelvioLib {

// The last error of an object that many threads call at once (the file system that
// serves the peer): what the last call of any thread left, as the interface's
// GetLastError gives it, and what the calling thread's own last call on this object
// left. A caller that runs a call and then reads its error (the peer's session) reads
// the second: another thread's call that began meanwhile (and cleared the error, or
// succeeded) cannot turn a failure it was told into 0.
class CLastError {
public:
    explicit CLastError(DWORD code = 0) : shared_(code) {}
    CLastError(const CLastError&) = delete;
    CLastError& operator=(const CLastError&) = delete;

    // Sets both.
    CLastError& operator=(DWORD code);
    // What the last call of any thread left.
    operator DWORD() const { return shared_.load(); }
    // What the calling thread's last call on this object left; the shared value on a
    // thread that made none.
    DWORD OfThisThread() const;

private:
    std::atomic<DWORD> shared_;
};

} // namespace ZelvioLib
