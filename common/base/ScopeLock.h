#pragma once
#include "base/Lock.h"

namespace Base {

// Enters a Lock for the lifetime of a local variable. A null lock throws
// ArgumentNullException "Argument lock is NULL" and enters nothing.
class ScopeLock : public virtual Object {
public:
    explicit ScopeLock(Lock* lock);
    ~ScopeLock() override;
    ScopeLock(const ScopeLock&) = delete;
    ScopeLock& operator=(const ScopeLock&) = delete;

private:
    Lock* lock_;
};

} // namespace Base
