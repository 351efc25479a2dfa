/*
 * Checks and stores keys under one lock, until the set reaches its bound.
 */
#include "zelviolib/local/records/CSaidOnce.h"

namespace ZelvioLib {

bool CSaidOnce::First(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    // With a bound of 2, once a and b are stored even a answers true again.
    return said_.size() >= bound_ || said_.insert(key).second;
}

} // namespace ZelvioLib
