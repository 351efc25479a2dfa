#pragma once
#include "transportsex/TickSource.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Transports {

// A tick count that moves only when told to, for tests of time-outs that must not
// depend on how fast the machine is. Every change is reported to the listeners before
// Set or Advance returns. It also counts how often it was read, so a test can tell that
// a thread has looked at the clock since the last change.
class CManualTickSource : public CTickSource {
public:
    explicit CManualTickSource(DWORD start = 0);

    DWORD GetTickCount() override;
    void AddListener(IListener* listener) override;
    void RemoveListener(IListener* listener) override;

    void Set(DWORD tick);
    void Advance(DWORD milliseconds);
    // Reads of GetTickCount so far.
    unsigned long long GetReadCount() const { return reads_.load(); }

private:
    void Notify();

    std::atomic<DWORD> tick_;
    std::atomic<unsigned long long> reads_{0};
    std::mutex mutex_;  // guards listeners_, and is held while they are told
    std::vector<IListener*> listeners_;
};

} // namespace Transports
