/*
 * Keeps folder identities in a set for lookup and in a vector for age, both changed together under
 * one lock so that they hold the same identities.
 */
#include "zelviolib/local/CMadeFolders.h"

#include <algorithm>

namespace ZelvioLib {

void CMadeFolders::Remember(const FileIdentity& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!made_.insert(folder).second)
        return;
    order_.push_back(folder);
    if (order_.size() <= kLimit)
        return;
    // The oldest half goes at once, so that the bound costs little per folder made.
    const auto kept = order_.begin() + static_cast<std::ptrdiff_t>(order_.size() / 2);
    // With 4097 remembered, the first 2048 leave the set here and the vector below, so 2049 stay.
    for (auto it = order_.begin(); it != kept; ++it)
        made_.erase(*it);
    order_.erase(order_.begin(), kept);
}

bool CMadeFolders::Made(const FileIdentity& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    return made_.count(folder) != 0;
}

void CMadeFolders::Forget(const FileIdentity& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (made_.erase(folder) == 0)
        return;
    order_.erase(std::remove(order_.begin(), order_.end(), folder), order_.end());
}

} // namespace ZelvioLib
