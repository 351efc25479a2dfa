/*
 * Maps paths onto a fixed set of mutexes and hands the locked ones to a Guard that unlocks them
 * when it ends. Lock first finds the stripes, which may read the parent folders, and then takes
 * them in ascending order. Equal stripes are locked once.
 */
#include "zelviolib/local/CPathLocks.h"

#include "zelviolib/local/CLocalPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace ZelvioLib {

CPathLocks::Guard::Guard(Guard&& other) noexcept
    : first_(std::exchange(other.first_, nullptr)), second_(std::exchange(other.second_, nullptr)) {}

CPathLocks::Guard::~Guard() {
    if (second_ != nullptr)
        second_->unlock();
    if (first_ != nullptr)
        first_->unlock();
}

CPathLocks& CPathLocks::Shared() {
    // Never destroyed: calls may still run while the process exits.
    static CPathLocks* const table = new CPathLocks;
    return *table;
}

std::size_t CPathLocks::StripeOf(const std::string& path) const {
    const std::string name = CLocalPath::LastComponent(path);
    struct statx folder {};
    // A path ending in '/' has an empty last name and is keyed by its text, without a look at the
    // folder.
    if (name.empty() ||
        ::statx(AT_FDCWD, CLocalPath::Parent(path).c_str(), AT_NO_AUTOMOUNT, STATX_INO, &folder) != 0)
        return std::hash<std::string> {}(path) % kStripes;
    const std::size_t device = (static_cast<std::size_t>(folder.stx_dev_major) << 20) ^ folder.stx_dev_minor;
    const std::size_t key = std::hash<std::string> {}(name) ^ (folder.stx_ino * 0x9E3779B97F4A7C15ULL) ^ device;
    return key % kStripes;
}

void CPathLocks::LockOne(std::mutex& mutex, const std::function<void()>& busy) {
    if (mutex.try_lock())
        return;
    if (busy)
        busy();
    mutex.lock();
}

CPathLocks::Guard CPathLocks::Lock(const std::string& path, const std::string& second,
                                   const std::function<void()>& busy) {
    std::size_t one = StripeOf(path);
    std::size_t other = second.empty() ? one : StripeOf(second);
    // Stripes 40 and 7 are taken as 7, then 40, whichever path came first, so calls with swapped
    // paths cannot block each other.
    if (other < one)
        std::swap(one, other);
    Guard guard;
    LockOne(stripes_[one], busy);
    // Stored before the second wait, so that the first lock is released if busy throws.
    guard.first_ = &stripes_[one];
    if (other != one) {
        LockOne(stripes_[other], busy);
        guard.second_ = &stripes_[other];
    }
    return guard;
}

} // namespace ZelvioLib
