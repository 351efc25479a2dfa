#include "zelviolib/local/CPathLocks.h"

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

std::size_t CPathLocks::StripeOf(const std::string& path) const { return std::hash<std::string> {}(path) % kStripes; }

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
    if (other < one)
        std::swap(one, other);
    Guard guard;
    LockOne(stripes_[one], busy);
    guard.first_ = &stripes_[one];
    if (other != one) {
        LockOne(stripes_[other], busy);
        guard.second_ = &stripes_[other];
    }
    return guard;
}

} // namespace ZelvioLib
