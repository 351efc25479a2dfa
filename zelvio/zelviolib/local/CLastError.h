#pragma once
#include "base/WinTypes.h"

#include <atomic>

namespace ZelvioLib {

// The last error of an object that many threads call at once (the file system that
// serves the peer, the one a pipelined sync's copies share), as Win32 keeps it: each
// thread reads what its own last call on this object left, so that another thread's
// call that went through meanwhile cannot turn a failure it was told into 0. A thread
// that made no call on it (or one on another object since) reads what the last call of
// any thread left.
class CLastError {
public:
    explicit CLastError(DWORD code = 0) : shared_(code) {}
    CLastError(const CLastError&) = delete;
    CLastError& operator=(const CLastError&) = delete;

    // Records the calling thread's call's error.
    CLastError& operator=(DWORD code);
    // The error of the calling thread's last call on this object (see above).
    DWORD OfThisThread() const;

private:
    std::atomic<DWORD> shared_;
};

} // namespace ZelvioLib
