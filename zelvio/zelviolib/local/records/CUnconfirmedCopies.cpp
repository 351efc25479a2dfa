#include "zelviolib/local/records/CUnconfirmedCopies.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CUnflushedVolumes.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CStepRecord.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <time.h>
#include <utility>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

std::string IdentityText(const FileIdentity& identity) {
    return CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

} // namespace

CUnconfirmedCopies& CUnconfirmedCopies::Instance() {
    // Never destroyed: copies may still be placed while the process exits.
    static CUnconfirmedCopies* const instance = new CUnconfirmedCopies;
    return *instance;
}

std::string CUnconfirmedCopies::KeyOf(const FileIdentity& copy) { return "p" + IdentityText(copy); }

std::string CUnconfirmedCopies::LineOf(const FileIdentity& copy, const Copy& placed) {
    return "p " + IdentityText(copy) + " " + IdentityText(placed.folder) + " " + CStepRecord::PathText(placed.path) +
           " " + std::to_string(placed.made) + " " + std::to_string(placed.changed) + "\n";
}

void CUnconfirmedCopies::DropParentsSteps() {
    if (forks_.Forked()) {
        copies_.clear();
        left_.clear();
        anyLeft_ = false;
    }
}

int CUnconfirmedCopies::Placing(const FileIdentity& copy, const FileIdentity& folder, const std::string& path,
                                long long made, long long changed) {
    if (path.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    Copy placed {folder, path, made, std::max(changed, CVolumeClocks::Now() + kRenameWindow)};
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    if (const int error = CStepRecord::Instance().Put(KeyOf(copy), LineOf(copy, placed))) {
        if (!noRecord_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot record the copy %s before it takes its name: %s",
                                         Base::String::FromUtf8(path), Platform::DescribeErrno(error));
        noRecord_ = true;
        return error;
    }
    copies_[copy] = std::move(placed);
    left_.erase(copy);
    anyLeft_ = !left_.empty();
    return 0;
}

void CUnconfirmedCopies::Placed(const FileIdentity& copy, long long changed) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto found = copies_.find(copy);
    if (found == copies_.end() || changed == 0)
        return;
    found->second.atName = changed;
    if (found->second.changed == changed)
        return;
    // A short line of its own ("w", as a write's): where it cannot be recorded, the entry
    // keeps the time it was recorded with, which a start proves nothing unchanged by.
    const std::string id = IdentityText(copy);
    if (CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(changed) + "\n") == 0)
        found->second.changed = changed;
}

void CUnconfirmedCopies::NotPlaced(const FileIdentity& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    if (copies_.erase(copy) == 0)
        return;
    CStepRecord::Instance().End("w" + IdentityText(copy));
    CStepRecord::Instance().End("t" + IdentityText(copy));
    CStepRecord::Instance().End(KeyOf(copy), "f " + IdentityText(copy) + "\n");
}

int CUnconfirmedCopies::Confirmed(const std::vector<FileIdentity>& copies) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    std::vector<std::pair<std::string, std::string>> ended;
    for (const FileIdentity& copy : copies)
        if (copies_.count(copy) != 0) {
            ended.emplace_back("w" + IdentityText(copy), std::string());
            ended.emplace_back("t" + IdentityText(copy), std::string());
            ended.emplace_back(KeyOf(copy), "f " + IdentityText(copy) + "\n");
        }
    if (ended.empty())
        return 0;
    if (const int error = CStepRecord::Instance().EndAll(ended)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record that %d copies reached their disk: %s",
                                     static_cast<int>(ended.size()), Platform::DescribeErrno(error));
        return error;
    }
    for (const FileIdentity& copy : copies) {
        copies_.erase(copy);
        left_.erase(copy);
        endedLeft_.erase(copy);
    }
    anyLeft_ = !left_.empty();
    NoteEndedLeft();
    return 0;
}

void CUnconfirmedCopies::Replaced(const FileIdentity& copy, const CTrash::Trashed& trashed, const std::string& aside) {
    if (trashed.deposited.size() > CRemovalPolicy::kMaxRecordedPath || aside.size() > CRemovalPolicy::kMaxRecordedPath ||
        trashed.recordedPath.size() > CRemovalPolicy::kMaxRecordedPath ||
        trashed.deletionDate.size() > CRemovalPolicy::kMaxRecordedPath) {
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Cannot record where the Trash took the earlier version of a copy's name, %s: the "
                                     u"path is too long; should the copy be taken back, the version stays there",
                                     Base::String::FromUtf8(trashed.deposited));
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    if (copies_.count(copy) == 0)
        return;
    // Where it cannot be recorded, the version stays in the Trash whatever becomes of
    // the copy: visible there, and the user's to take back. What tells it there from a
    // file trashed later under its name goes with it where it could be read.
    const std::string id = IdentityText(copy);
    std::string line = "t " + id + " " + IdentityText(trashed.identity) + " " + CStepRecord::PathText(trashed.deposited) +
                       " " + CStepRecord::PathText(aside);
    if (trashed.size >= 0)
        line += " " + std::to_string(trashed.size) + " " + std::to_string(trashed.modified) + " " +
                CStepRecord::PathText(trashed.recordedPath) + " " + CStepRecord::PathText(trashed.deletionDate);
    CStepRecord::Instance().Put("t" + id, line + "\n");
}

bool CUnconfirmedCopies::TakeBackOne(const FileIdentity& copy, int& removed) {
    const std::string id = IdentityText(copy);
    return CAbandonedSteps::ObeyText(CStepRecord::Instance().LiveText({KeyOf(copy), "w" + id, "t" + id}), removed);
}

void CUnconfirmedCopies::TakeBack(const std::vector<FileIdentity>& copies, std::vector<FileIdentity>& settled) {
    for (const FileIdentity& copy : copies) {
        int removed = 0;
        if (TakeBackOne(copy, removed))
            settled.push_back(copy);
        else
            Leave({copy});
    }
}

void CUnconfirmedCopies::Leave(const std::vector<FileIdentity>& copies) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    for (const FileIdentity& copy : copies)
        if (copies_.count(copy) != 0)
            left_.insert(copy);
    anyLeft_ = !left_.empty();
}

std::vector<FileIdentity>
CUnconfirmedCopies::ConfirmedByFlush(const std::vector<std::pair<FileIdentity, std::string>>& copies) {
    CUnflushedVolumes volumes;
    std::vector<std::pair<FileIdentity, std::string>> held;
    for (const auto& [copy, path] : copies) {
        const std::string folder = CLocalPath::Parent(path);
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0)
            continue; // its volume is away: nothing confirms the take-back
        volumes.Note(status.st_dev, -1, folder);
        held.emplace_back(copy, folder);
    }
    volumes.Flush();
    std::vector<FileIdentity> confirmed;
    for (const auto& [copy, folder] : held)
        if (volumes.ErrorOf(folder) == 0)
            confirmed.push_back(copy);
    return confirmed;
}

int CUnconfirmedCopies::Retry() {
    // A lookup's RetryWhenDue waits its pause from this try on too.
    struct timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    lastRetry_ = static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
    std::vector<std::pair<FileIdentity, std::string>> left;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropParentsSteps();
        for (const FileIdentity& copy : left_)
            if (const auto found = copies_.find(copy); found != copies_.end())
                left.emplace_back(copy, found->second.path);
    }
    int removed = 0;
    std::vector<std::pair<FileIdentity, std::string>> settled;
    for (const auto& [copy, path] : left)
        if (TakeBackOne(copy, removed))
            settled.emplace_back(copy, path);
    if (!settled.empty())
        Confirmed(ConfirmedByFlush(settled));
    return removed;
}

void CUnconfirmedCopies::RetryWhenDue() {
    if (!anyLeft_.load())
        return;
    struct timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    const long long now = static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
    long long last = lastRetry_.load();
    if (now - last < kRetryPause || !lastRetry_.compare_exchange_strong(last, now))
        return;
    Retry();
}

std::size_t CUnconfirmedCopies::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return copies_.size();
}

void CUnconfirmedCopies::NoteEndedLeft() { anyEndedLeft_ = !endedLeft_.empty() || !endedLeftAt_.empty(); }

void CUnconfirmedCopies::LeftByAnEndedProcess(const std::string& path, const FileState& judged, KnownBy by) {
    std::lock_guard<std::mutex> guard(lock_);
    // A bounded set: past it, such copies are shown until they are taken back.
    const bool room = endedLeft_.size() + endedLeftAt_.size() < kMaxEndedLeft;
    if (by == KnownBy::Identity && (room || endedLeft_.count(judged.identity) != 0))
        endedLeft_[judged.identity] = judged;
    else if (by == KnownBy::Place && (room || endedLeftAt_.count(path) != 0))
        endedLeftAt_[path] = judged;
    NoteEndedLeft();
}

void CUnconfirmedCopies::NoLongerLeft(const FileIdentity& copy, const std::string& path, KnownBy by) {
    std::lock_guard<std::mutex> guard(lock_);
    if (by == KnownBy::Identity)
        endedLeft_.erase(copy);
    else
        endedLeftAt_.erase(path);
    NoteEndedLeft();
}

bool CUnconfirmedCopies::IsLeft(const FileIdentity& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return left_.count(copy) != 0 || endedLeft_.count(copy) != 0;
}

template <typename Key>
bool CUnconfirmedCopies::StillAsJudged(std::map<Key, FileState>& left, const Key& key, const FileState& now) {
    const auto found = left.find(key);
    if (found == left.end())
        return false;
    const FileState& judged = found->second;
    if (judged.size == now.size && judged.lastWrite == now.lastWrite && judged.changed == now.changed)
        return true;
    left.erase(found); // changed since (saved by the user), or another file at that place now
    NoteEndedLeft();
    return false;
}

bool CUnconfirmedCopies::IsHidden(const std::string& path, const FileState& now) {
    if (!AnyLeft())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    // This process's own: as it stood at its name (where no time was read there, by its
    // identity alone).
    if (left_.count(now.identity) != 0) {
        const auto own = copies_.find(now.identity);
        if (own != copies_.end() && (own->second.atName == 0 || own->second.atName == now.changed))
            return true;
    }
    // An ended process's, where its number says which file it is, else where it lies
    // (there the entry's number is no part of what it was).
    return StillAsJudged(endedLeft_, now.identity, now) || StillAsJudged(endedLeftAt_, path, now);
}

std::size_t CUnconfirmedCopies::LeftCount() {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return left_.size();
}

} // namespace ZelvioLib
