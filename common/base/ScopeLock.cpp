/*
 * Locks the mutex on construction and unlocks it on destruction, which a throwing constructor
 * never reaches.
 */
#include "base/ScopeLock.h"

#include "base/Exception.h"

namespace Base {

ScopeLock::ScopeLock(Lock* lock) : lock_(lock) {
    if (lock == nullptr)
        Throw<ArgumentNullException>(u"Argument lock is NULL");
    lock_->mutex_.lock();
}

ScopeLock::~ScopeLock() {
    lock_->mutex_.unlock();
    lock_ = nullptr;
}

} // namespace Base
