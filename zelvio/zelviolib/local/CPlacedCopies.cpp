#include "zelviolib/local/CPlacedCopies.h"

namespace ZelvioLib {

void CPlacedCopies::Remember(const CRemover::Written& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    const unsigned long long turn = ++turns_;
    placed_[copy.identity] = {copy.changed, turn};
    order_.emplace_back(turn, copy.identity);
    if (order_.size() <= kLimit)
        return;
    // The oldest half goes at once, so that the bound costs little per copy placed.
    const auto kept = order_.begin() + static_cast<std::ptrdiff_t>(order_.size() / 2);
    for (auto it = order_.begin(); it != kept; ++it) {
        const auto found = placed_.find(it->second);
        if (found != placed_.end() && found->second.turn == it->first)
            placed_.erase(found);
    }
    order_.erase(order_.begin(), kept);
}

bool CPlacedCopies::Find(const FileIdentity& file, CRemover::Written& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = placed_.find(file);
    if (found == placed_.end())
        return false;
    copy = {found->first, found->second.changed};
    return true;
}

bool CPlacedCopies::Take(const FileIdentity& file, CRemover::Written& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = placed_.find(file);
    if (found == placed_.end())
        return false;
    copy = {found->first, found->second.changed};
    placed_.erase(found);
    return true;
}

} // namespace ZelvioLib
