#pragma once
#include "base/Object.h"

#include <mutex>

namespace Base {

class ScopeLock;

// A re-entrant critical section: the thread that holds it may enter it again and
// leaves it as often as it entered. Entered and left only through ScopeLock.
class Lock : public virtual Object {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    friend class ScopeLock;
    std::recursive_mutex mutex_;
};

} // namespace Base
