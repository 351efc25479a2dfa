/*
 * Remembers placed copies by file identity, each tagged with the number of the step that may take
 * it back. Remember files a copy under its step, Find and Take look it up, and the end of a step
 * drops the copies carrying its number. Methods that can change how many entries there are finish
 * with Publish, which refreshes the two counters read without the lock.
 */
#include "zelviolib/local/CPlacedCopies.h"

#include <algorithm>
#include <vector>

namespace ZelvioLib {

const std::string CPlacedCopies::kAhead;

void CPlacedCopies::Remember(const std::string& step, const CRemover::Written& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    unsigned number = kAheadStep;
    if (step != kAhead) {
        const auto folder = folders_.try_emplace(step, nextStep_).first;
        // Numbers in use are below nextStep_, so equality means the folder was just added: the
        // first gets 1 and nextStep_ becomes 2, and a later copy for it finds 1 and uses up no new
        // number.
        if (folder->second == nextStep_)
            ++nextStep_;
        number = folder->second;
    }
    placed_[copy.identity] = {copy.changed, ++turns_, number};
    Bound();
    Publish();
}

void CPlacedCopies::Renew(const CRemover::Written& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = placed_.find(copy.identity);
    // The step stays and the turn is new, so a renamed copy counts as young for the bound. No
    // entry is added, so neither Bound nor Publish is needed.
    if (found != placed_.end())
        found->second = {copy.changed, ++turns_, found->second.step};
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
    Publish();
    return true;
}

void CPlacedCopies::EndFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = folders_.find(folder);
    if (found == folders_.end())
        return;
    const unsigned step = found->second;
    folders_.erase(found);
    ForgetStep(step);
    Publish();
}

void CPlacedCopies::MoveFolder(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = folders_.find(from);
    if (found == folders_.end())
        return;
    // The copies carry only the step's number, so moving the folder's key is enough and its copies
    // are not touched.
    const unsigned step = found->second;
    folders_.erase(found);
    // A step already at `to` (a folder there before, gone since) ends: its copies are
    // not below this folder.
    const auto [at, made] = folders_.try_emplace(to, step);
    if (!made) {
        ForgetStep(at->second);
        at->second = step;
    }
    Publish();
}

void CPlacedCopies::HoldAhead() {
    std::lock_guard<std::mutex> guard(lock_);
    ++aheadHolders_;
}

void CPlacedCopies::ReleaseAhead() {
    std::lock_guard<std::mutex> guard(lock_);
    // With two holders the first release returns here; the second brings the count to 0 and drops
    // the copies ahead.
    if (aheadHolders_ > 0 && --aheadHolders_ > 0)
        return;
    ForgetStep(kAheadStep);
    Publish();
}

void CPlacedCopies::ForgetStep(unsigned step) {
    std::erase_if(placed_, [step](const auto& entry) { return entry.second.step == step; });
}

void CPlacedCopies::Bound() {
    if (placed_.size() <= kLimit)
        return;
    // The oldest half goes at once, so that the bound costs little per copy placed.
    std::vector<unsigned long long> turns;
    turns.reserve(placed_.size());
    for (const auto& entry : placed_)
        turns.push_back(entry.second.turn);
    const auto middle = turns.begin() + static_cast<std::ptrdiff_t>(turns.size() / 2);
    std::nth_element(turns.begin(), middle, turns.end());
    // Turns are unique, so this splits exactly: of 32769 copies the 16384 with the lowest turns go
    // and 16385 stay.
    const unsigned long long kept = *middle;
    std::erase_if(placed_, [kept](const auto& entry) { return entry.second.turn < kept; });
}

void CPlacedCopies::Publish() {
    // A folder step without copies left has nothing to end.
    if (placed_.empty())
        folders_.clear();
    count_.store(placed_.size());
    folderSteps_.store(folders_.size());
}

} // namespace ZelvioLib
