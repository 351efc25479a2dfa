/*
 * Keeps track of copies that took their name but are not yet known to be on disk, both in memory
 * and as CStepRecord lines that outlive the process. A copy enters through Placing before its
 * rename, gets its exact time from Placed, and leaves through NotPlaced or Confirmed. One that
 * could not be taken back waits in left_, where Retry tries it again and IsHidden keeps it from
 * lookups. Copies left by an ended process are marked apart in endedLeft_, indexed by identity and
 * by place, and judged anew when the mount table changes. lock_ guards these maps.
 */
#include "zelviolib/local/records/CUnconfirmedCopies.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "platform/VolumeKeys.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CUnflushedVolumes.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CStepRecord.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <time.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

std::string IdentityText(const FileIdentity& identity) {
    return CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

// Whether two mount tables list the same mounts.
bool SameMounts(const std::vector<Platform::MountEntry>& a, const std::vector<Platform::MountEntry>& b) {
    // Both ends of both tables are given, so tables of different length compare unequal. The
    // comparison goes by position: the same mounts listed in another order count as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.device == y.device && x.mountPoint == y.mountPoint && x.root == y.root &&
               x.fsType == y.fsType && x.source == y.source;
    });
}

// Where the kernel has the open folder; empty where it cannot tell.
std::string RealPathOf(int folder) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink cuts a long target short without an error and adds no terminating zero, so a result
    // that fills the whole buffer may be truncated and is refused. A target that does not start
    // with a slash is not a path in this process's view of the file system.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/')
        return std::string();
    return std::string(target, static_cast<std::size_t>(length));
}

} // namespace

CUnconfirmedCopies& CUnconfirmedCopies::Instance() {
    // Never destroyed: copies may still be placed while the process exits.
    static CUnconfirmedCopies* const instance = new CUnconfirmedCopies;
    return *instance;
}

// The key's first letter keeps up to three entries of one identity apart in the record: "p" for
// the copy itself, "w" for its exact change time and "t" for the version its name held before.
std::string CUnconfirmedCopies::KeyOf(const FileIdentity& copy) { return "p" + IdentityText(copy); }

// The fields are parted by single spaces, in the order copy, folder, path, made, changed, and a
// newline ends the line. The path goes through PathText rather than in raw form, since a file name
// may itself hold a space or a newline.
std::string CUnconfirmedCopies::LineOf(const FileIdentity& copy, const Copy& placed) {
    return "p " + IdentityText(copy) + " " + IdentityText(placed.folder) + " " + CStepRecord::PathText(placed.path) +
           " " + std::to_string(placed.made) + " " + std::to_string(placed.changed) + "\n";
}

// Called with lock_ held, before copies_ or left_ is used. After a fork the child holds its
// parent's maps, while those copies remain the parent's to confirm or take back; the child
// therefore forgets them in memory and leaves their record lines alone. endedLeft_ is kept, as its
// marks belong to neither process.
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
    // The rename that follows may move the copy's change time, which is not known yet, so the line
    // carries a time at or beyond the expected one. With changed at 100 and the volume's clock at
    // 250, 250 plus the window is recorded; a changed time already past that sum is kept. Placed
    // puts the exact value in its stead later.
    Copy placed {folder, path, made, std::max(changed, CVolumeClocks::Now() + kRenameWindow)};
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    // The line is written before the map is touched, and an error leaves the maps as they were. A
    // caller that gets an error must not let the copy take its name, or nothing would tell a later
    // start of it.
    if (const int error = CStepRecord::Instance().Put(KeyOf(copy), LineOf(copy, placed))) {
        // noRecord_ limits this to one message for the life of the object, however many copies
        // fail to be recorded; the error itself is returned each time.
        if (!noRecord_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot record the copy %s before it takes its name: %s",
                                         Base::String::FromUtf8(path), Platform::DescribeErrno(error));
        noRecord_ = true;
        return error;
    }
    copies_[copy] = std::move(placed);
    // The same identity may have been waiting to be taken back. Placed anew, it is a current copy
    // again, which Retry must not remove nor IsHidden hide.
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
    // Kept whether or not the record below succeeds, because IsHidden compares it with what a
    // lookup sees. A time of 0 means that none was read, and leaves both atName and the recorded
    // time alone.
    found->second.atName = changed;
    if (found->second.changed == changed)
        return;
    // A short line of its own ("w", as a write's): where it cannot be recorded, the entry
    // keeps the time it was recorded with, which a start proves nothing unchanged by.
    const std::string id = IdentityText(copy);
    if (CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(changed) + "\n") == 0)
        found->second.changed = changed;
}

// Undoes Placing for a copy that did not get its name. An identity that is not in copies_ leaves
// the record untouched, so a second call does nothing. The two side entries are ended before the
// main one, whose end is written as an "f" line.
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
            // The three entries of a copy are gathered for one EndAll call together with those of
            // the other copies, instead of being ended one by one. Copies this process does not
            // hold add nothing, and with none held the record is not written at all.
            ended.emplace_back("w" + IdentityText(copy), std::string());
            ended.emplace_back("t" + IdentityText(copy), std::string());
            ended.emplace_back(KeyOf(copy), "f " + IdentityText(copy) + "\n");
        }
    if (ended.empty())
        return 0;
    // On failure the method returns before memory changes, so the copies stay in copies_ and left_
    // and the call can be repeated for them.
    if (const int error = CStepRecord::Instance().EndAll(ended)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record that %d copies reached their disk: %s",
                                     static_cast<int>(ended.size()), Platform::DescribeErrno(error));
        return error;
    }
    for (const FileIdentity& copy : copies) {
        if (const auto own = copies_.find(copy); own != copies_.end()) {
            // The same copy may also be marked as an ended process's, under its inode, birth and
            // making time. That mark goes too, or IsHidden would go on hiding a file that is now
            // confirmed. It is looked up before the erase below, since the key needs the making
            // time held there.
            if (const auto marked = endedLeft_.find({copy.inode, copy.birth, own->second.made});
                marked != endedLeft_.end())
                Forget(marked);
            copies_.erase(own);
        }
        left_.erase(copy);
    }
    anyLeft_ = !left_.empty();
    // Comes after left_ and endedLeft_ are both up to date, because it drops the remembered mount
    // table once the two are empty.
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
    // The line names the trashed version's identity, where it lies in the trash, and the path it
    // was moved aside to. The five fields after that are added together or not at all: a size of
    // -1 means the version could not be described, and the line then ends after the aside path.
    std::string line = "t " + id + " " + IdentityText(trashed.identity) + " " + CStepRecord::PathText(trashed.deposited) +
                       " " + CStepRecord::PathText(aside);
    if (trashed.size >= 0)
        line += " " + std::to_string(trashed.size) + " " + std::to_string(trashed.modified) + " " +
                CStepRecord::PathText(trashed.recordedPath) + " " + CStepRecord::PathText(trashed.deletionDate) + " " +
                std::to_string(trashed.changed);
    CStepRecord::Instance().Put("t" + id, line + "\n");
}

// Takes a copy of the running process back by the same means as one of an ended process: its live
// lines are read from the record and obeyed. TakeBack and Retry call it without holding lock_.
// True means that the copy is settled, not that the removal has reached the disk.
bool CUnconfirmedCopies::TakeBackOne(const FileIdentity& copy, int& removed) {
    const std::string id = IdentityText(copy);
    return CAbandonedSteps::ObeyText(CStepRecord::Instance().LiveText({KeyOf(copy), "w" + id, "t" + id}), removed);
}

// Copies that were dealt with go to settled, and their lines are not ended here: that takes
// Confirmed, once the removal is on disk. The others are put into left_ for a later Retry.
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
    // The mount table is read before lock_ is taken, so lookups do not wait for it. It is
    // remembered as the state in which the take-back failed, against which FollowMounts detects a
    // change.
    const auto mounts = Platform::CVolumeLocator::Mounts();
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    for (const FileIdentity& copy : copies)
        if (copies_.count(copy) != 0)
            left_.insert(copy);
    anyLeft_ = !left_.empty();
    if (anyLeft_)
        NoteMounts(mounts);
}

// Tells which take-backs are on disk. The parent folder is examined rather than the copy, which
// may be gone by now. Each reachable folder is noted under its device, the volumes are flushed in
// one go, and a copy counts when its folder's volume reports no error.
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

// Works on a snapshot of left_, so that lock_ is free during removals and flushes, which can be
// slow. A copy whose take-back fails, or whose volume cannot be flushed, stays in left_ with its
// lines for the next try. Returns the count that the take-backs added up in removed.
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
    FollowMounts();
    if (!anyLeft_.load())
        return;
    struct timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    const long long now = static_cast<long long>(clock.tv_sec) * 1000000000LL + clock.tv_nsec;
    long long last = lastRetry_.load();
    // Of several threads that find the pause over, one retries. If two read the same last, the
    // first exchange stores its own time; the second then no longer finds last there, fails and
    // returns.
    if (now - last < kRetryPause || !lastRetry_.compare_exchange_strong(last, now))
        return;
    Retry();
}

std::size_t CUnconfirmedCopies::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return copies_.size();
}

// Needs lock_ held and must follow a change to endedLeft_, as lookups read the flag without the
// lock. With nothing left of either kind there is no reason to watch the mounts, and the next mark
// starts from a fresh table.
void CUnconfirmedCopies::NoteEndedLeft() {
    anyEndedLeft_ = !endedLeft_.empty();
    if (left_.empty() && endedLeft_.empty())
        marksMounts_.reset();
}

// Keeps the table of the earliest mark. Taking a later one here would hide a change that happened
// between two marks from FollowMounts.
void CUnconfirmedCopies::NoteMounts(const std::shared_ptr<const std::vector<Platform::MountEntry>>& table) {
    if (!marksMounts_)
        marksMounts_ = table;
}

bool CUnconfirmedCopies::MountsChanged(const std::shared_ptr<const std::vector<Platform::MountEntry>>& table) {
    if (!marksMounts_ || !table || table == marksMounts_)
        return false;
    if (!SameMounts(*table, *marksMounts_))
        return true;
    // A new table with the same content replaces the old one, so the next call settles it by
    // comparing pointers. A table that differs is not stored here; FollowMounts does that once it
    // has decided to act.
    marksMounts_ = table;
    return false;
}

void CUnconfirmedCopies::FollowMounts() {
    if (!AnyLeft())
        return;
    {
        const auto table = Platform::CVolumeLocator::Mounts();
        std::lock_guard<std::mutex> guard(lock_);
        if (!MountsChanged(table))
            return;
    }
    // One thread obeys the records; a lookup on another waits for what that marks anew.
    std::lock_guard<std::mutex> obeying(obeying_);
    {
        const auto table = Platform::CVolumeLocator::Mounts();
        std::lock_guard<std::mutex> guard(lock_);
        if (!MountsChanged(table))
            return; // obeyed meanwhile
        // Stored before the records are obeyed, so a mount that changes during that work shows up
        // as a new change at the next lookup. lock_ is released first, because the methods that
        // set and clear marks take it themselves.
        marksMounts_ = table;
    }
    CAbandonedSteps::RemoveAbandoned();
}

// Gives a name by which a file is known on a volume that keeps no lasting numbers, or an empty
// string where numbers serve or the place cannot be told. The part below the mount point is
// lowercased, so spellings that differ in case give one place: with the mount point /media/USB,
// Docs/A.TXT becomes /media/USB/docs/a.txt.
std::string CUnconfirmedCopies::PlaceOf(int folder, const char* name) {
    CUniqueFd opened;
    std::string last = name;
    // Here name is a path of its own, so its parent is opened to stand for the folder. The
    // descriptor is held by opened until the method returns, which RealPathOf relies on.
    if (folder == AT_FDCWD) {
        opened.Reset(::open(CLocalPath::Parent(last).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        folder = opened.get();
        last = CLocalPath::LastComponent(last);
    }
    Platform::MountedVolume volume;
    if (folder < 0 || last.empty() || last == "." || !Platform::CVolumeKeys::Of(folder, "", volume) ||
        volume.keepsNumbers)
        return std::string();
    const std::string real = RealPathOf(folder);
    const std::string mountPoint(Platform::CVolumeLocator::WithoutTrailingSlashes(volume.mountPoint));
    const std::size_t kept = mountPoint == "/" ? 0 : mountPoint.size();
    // The prefix must end at a path boundary. For the mount point /media/USB, kept is 10;
    // /media/USB2 matches those ten characters but has a 2 at index 10 and is refused. For the
    // root mount kept is 0 and the whole path is lowercased.
    if (real.compare(0, kept, mountPoint, 0, kept) != 0 || (real.size() > kept && real[kept] != '/'))
        return std::string();
    const std::string below = CLocalPath::Join(real, last).substr(kept);
    return real.substr(0, kept) + Base::String::FromUtf8(below).ToLower().ToUtf8();
}

// placeDevices_ counts the spots with a place per device, which lets IsHidden skip working out a
// place on other devices. Unindex has to be given the same mark later, or the counts go wrong.
void CUnconfirmedCopies::Index(const Entry& entry, const Mark& mark) {
    for (const Marked& marked : mark) {
        const Spot& spot = marked.spot;
        endedById_[spot.judged.identity] = entry;
        if (!spot.place.empty()) {
            endedAt_[spot.place] = entry;
            ++placeDevices_[spot.judged.identity.device];
        }
    }
}

void CUnconfirmedCopies::Unindex(const Entry& entry, const Mark& mark) {
    // A later entry may have been indexed under the same key, so the key is removed only while it
    // still leads to this entry.
    const auto unlist = [&](auto& index, const auto& key) {
        const auto found = index.find(key);
        if (found != index.end() && found->second == entry)
            index.erase(found);
    };
    for (const Marked& marked : mark) {
        const Spot& spot = marked.spot;
        unlist(endedById_, spot.judged.identity);
        if (spot.place.empty())
            continue;
        unlist(endedAt_, spot.place);
        const auto device = placeDevices_.find(spot.judged.identity.device);
        if (device != placeDevices_.end() && --device->second == 0)
            placeDevices_.erase(device);
    }
}

// Needs lock_ held, and unlists the entry while its mark still exists. The caller runs
// NoteEndedLeft afterwards.
void CUnconfirmedCopies::Forget(std::map<Entry, Mark>::iterator found) {
    Unindex(found->first, found->second);
    endedLeft_.erase(found);
}

CUnconfirmedCopies::Marked CUnconfirmedCopies::MarkedOn(const Spot& spot,
                                                        const std::vector<Platform::MountEntry>& table) {
    Marked marked {spot};
    // The last mount of its device that holds its place (any, where it has none).
    for (const Platform::MountEntry& entry : table)
        if (entry.device == spot.judged.identity.device &&
            (spot.place.empty() || !Platform::CVolumeLocator::Locate({entry.mountPoint}, spot.place).root.empty())) {
            // Later matches overwrite earlier ones, so a mount listed after another that also
            // holds the place wins. With no match the mount fields keep their defaults.
            marked.mountId = entry.id;
            marked.mountDevice = entry.device;
            marked.mountPoint = entry.mountPoint;
        }
    return marked;
}

bool CUnconfirmedCopies::MountStayed(const Marked& marked, const std::vector<Platform::MountEntry>& table) {
    // The kernel may give the number of an unmounted mount to a new one, so the device and mount
    // point must agree as well. A mark with number 0 has no mount to rely on.
    return marked.mountId != 0 && std::any_of(table.begin(), table.end(), [&](const Platform::MountEntry& entry) {
               return entry.id == marked.mountId && entry.device == marked.mountDevice &&
                      entry.mountPoint == marked.mountPoint;
           });
}

// Replaces what is marked for an entry by the spots just judged. No spots means the volume is
// away: marks on mounts that stayed are carried over, and the entry is kept even when its mark
// ends up empty, so that a change of mounts still leads to judging it again.
void CUnconfirmedCopies::Remark(const Entry& entry, const std::vector<Spot>& spots) {
    const auto mounts = Platform::CVolumeLocator::Mounts();
    const std::vector<Platform::MountEntry> none;
    const std::vector<Platform::MountEntry>& table = mounts ? *mounts : none;
    std::lock_guard<std::mutex> guard(lock_);
    auto found = endedLeft_.find(entry);
    // A bounded set: past it, such copies are shown until they are taken back.
    if (found == endedLeft_.end() && endedLeft_.size() >= kMaxEndedLeft)
        return;
    if (found == endedLeft_.end())
        found = endedLeft_.emplace(entry, Mark {}).first;
    Mark mark;
    for (const Spot& spot : spots)
        mark.push_back(MarkedOn(spot, table));
    // Its volume cannot be looked at now: what stands where it was marked on a mount
    // that stayed is what was judged there, while it is as judged.
    if (spots.empty())
        std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(mark),
                     [&](const Marked& marked) { return MountStayed(marked, table); });
    // The old mark is unlisted before it is overwritten, since its spots are what tells which keys
    // and counts to withdraw.
    Unindex(entry, found->second);
    found->second = std::move(mark);
    Index(entry, found->second);
    NoteMounts(mounts);
    NoteEndedLeft();
}

void CUnconfirmedCopies::LeftByAnEndedProcess(const Entry& entry, const std::vector<Spot>& spots) {
    Remark(entry, spots);
}

void CUnconfirmedCopies::LeftAway(const Entry& entry) { Remark(entry, {}); }

void CUnconfirmedCopies::NoLongerLeft(const Entry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    if (const auto found = endedLeft_.find(entry); found != endedLeft_.end())
        Forget(found);
    NoteEndedLeft();
}

// Goes by identity alone and compares no times, unlike IsHidden, so a file changed since it was
// judged still counts here while its mark stands.
bool CUnconfirmedCopies::IsLeft(const FileIdentity& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return left_.count(copy) != 0 || endedById_.count(copy) != 0;
}

template <typename Key>
bool CUnconfirmedCopies::StillAsJudged(const std::map<Key, Entry>& index, const Key& key, const FileState& now) {
    const auto listed = index.find(key);
    if (listed == index.end())
        return false;
    // A copy, not a reference: Unindex below can erase the very index element that listed points
    // to, and entry is still needed after that.
    const Entry entry = listed->second;
    const auto found = endedLeft_.find(entry);
    if (found == endedLeft_.end())
        return false;
    Mark& mark = found->second;
    const auto at = std::find_if(mark.begin(), mark.end(), [&](const Marked& marked) {
        if constexpr (std::is_same_v<Key, FileIdentity>)
            return marked.spot.judged.identity == key;
        else
            return marked.spot.place == key;
    });
    if (at == mark.end())
        return false;
    const FileState& judged = at->spot.judged;
    if (judged.size == now.size && judged.lastWrite == now.lastWrite && judged.changed == now.changed)
        return true;
    // Changed since (saved by the user), or another file at that place now: that spot
    // is the user's.
    Unindex(entry, mark);
    // The whole mark is unlisted before this and the rest listed again after it, which keeps the
    // device counts right. If the mark has the sole two placed spots of a device, the count goes
    // from 2 to 0 and back to 1.
    mark.erase(at);
    Index(entry, mark);
    if (mark.empty())
        endedLeft_.erase(found);
    NoteEndedLeft();
    return false;
}

bool CUnconfirmedCopies::IsHidden(int folder, const char* name, const FileState& now) {
    if (!AnyLeft())
        return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropParentsSteps();
        // This process's own: as it stood at its name (where no time was read there, by
        // its identity alone).
        if (left_.count(now.identity) != 0) {
            const auto own = copies_.find(now.identity);
            if (own != copies_.end() && (own->second.atName == 0 || own->second.atName == now.changed))
                return true;
        }
        // An ended process's, by the file it was judged as; where a file is known by
        // its place too, there (its number may be another now: the entry's number is
        // no part of what it was).
        if (StillAsJudged(endedById_, now.identity, now))
            return true;
        if (placeDevices_.count(now.identity.device) == 0)
            return false;
    }
    // Working out the place asks the kernel and the mount table, so it is done without lock_. The
    // marks may change meanwhile; StillAsJudged therefore looks the place up afresh under the
    // second lock instead of using anything found under the first.
    const std::string place = PlaceOf(folder, name);
    std::lock_guard<std::mutex> guard(lock_);
    return !place.empty() && StillAsJudged(endedAt_, place, now);
}

std::size_t CUnconfirmedCopies::LeftCount() {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    return left_.size();
}

} // namespace ZelvioLib
