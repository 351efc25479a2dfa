#pragma once
#include "platform/MountTable.h"
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/FileState.h"
#include "zelviolib/local/records/CForkWatch.h"
#include "zelviolib/local/records/CTrash.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ZelvioLib {

// The copies this process put at their final names that no flush has yet shown to be on
// their devices. A copy that a failing disk did not take may come back, once the disk is
// mended, as a file of zeros with the copy's size and times: a later run would take it
// for the user's, equal to its source or newer than it, and spread it. So each is
// recorded in this process's record of steps (CStepRecord, "p") before it takes its name,
// with its identity, its folder's, its path, when it was made and the change time it has
// at its name; the entry ends only once a flush confirmed the copy on its device
// (Confirmed), or once the copy's take-back is itself confirmed there.
//
// A flush that did not confirm a copy has it taken back (TakeBack) while the name still
// holds it as this process put it there (as a start judges an ended process's record,
// CAbandonedSteps::ObeyText: deleted for good while provably unchanged, else into the
// Trash); the caller flushes the volume again and ends the
// entries only where that confirms the take-back (Confirmed), or leaves them (Leave). What
// is left is tried again (Retry) when a run begins and at each flush, and by the next
// start should this process end: until then no run reads such a file as the user's. A
// copy this process placed and no flush judged yet (it ended first) is taken back at the
// next start too: nothing then shows that it reached its device.
//
// One instance per process, never destroyed; any thread. In a process forked from the
// one that placed them, the parent's copies are dropped.
class CUnconfirmedCopies {
public:
    static CUnconfirmedCopies& Instance();

    // The copy `copy`, in the folder `folder`, made when the clock read `made` and last
    // written leaving the change time `changed`, is about to take the name `path`
    // (absolute): recorded first, with a change time no earlier than the clock now plus
    // kRenameWindow, which the rename's lies within, so that a process that ends between
    // the rename and Placed leaves a record that names the copy at its name (never as
    // provably unchanged: a start moves it to the Trash). 0, or the errno value with which
    // it could not be: then it must not take the name.
    static constexpr long long kRenameWindow = 1000000000LL; // ns
    int Placing(const FileIdentity& copy, const FileIdentity& folder, const std::string& path, long long made,
                long long changed);
    // It took the name, where it has the change time `changed` (recorded again when the
    // rename moved it on); or it did not take it (its entry ends).
    void Placed(const FileIdentity& copy, long long changed);
    void NotPlaced(const FileIdentity& copy);
    // A flush confirmed these copies on their devices (or their take-back): their entries
    // end, in one append to the record. 0, or the errno value with which that could not
    // be recorded: then they stay recorded, and are no copies to tell done (a start would
    // take them from their names).
    int Confirmed(const std::vector<FileIdentity>& copies);
    // The copy took its name from the user's version, which its replace moved from
    // `aside` into the Trash, as `trashed` tells it there (CTrash::Describe): recorded with
    // the copy's entry ("t"), so that a take-back of the copy, by this process or a later
    // start, that removes the copy as provably its own takes that very version out of the
    // Trash to its name again while the name is free (CAbandonedSteps).
    void Replaced(const FileIdentity& copy, const CTrash::Trashed& trashed, const std::string& aside);
    // Their volume did not confirm them: each is taken back while it is still this
    // process's copy at its name, and the version it replaced (Replaced) put back at that
    // name while it is free. `settled` receives those whose entries may end once a flush
    // of their volume confirms it (taken back, or no longer this process's copy: gone,
    // replaced, saved since); the others stay recorded, left for Retry.
    void TakeBack(const std::vector<FileIdentity>& copies, std::vector<FileIdentity>& settled);
    // Their take-back was not confirmed: left for Retry and the next start.
    void Leave(const std::vector<FileIdentity>& copies);
    // Takes back again each copy left, where its volume answers now, flushes those volumes
    // and ends the entries the flush confirms. The number of files taken back.
    int Retry();
    // Retry, when copies are left and the last try (this one's or Retry's) is kRetryPause
    // old: for a lookup or a listing, which must not show such a copy as the user's file,
    // and comes often. First, where a mount came or went since the copies left were
    // marked (a stick pulled out, or mounted again at another place, read-only or
    // writable), the ended processes' records are obeyed again
    // (CAbandonedSteps::RemoveAbandoned, the user's state folder), which takes back what
    // it can now and marks anew what it cannot, before this lookup answers; a lookup on
    // another thread meanwhile waits for that. One atomic load while nothing is left.
    // Never called from within RemoveAbandoned (which looks nothing up through the local
    // file system).
    static constexpr long long kRetryPause = 5000000000LL; // ns
    void RetryWhenDue();
    // Which entry of a record names a copy left: the copy's number and birth as the
    // record names it (not its device, which a volume mounted again has anew) and the
    // clock when it was made. The same entry obeyed again replaces what was marked for it.
    struct Entry {
        unsigned long long inode = 0;
        long long birth = 0;
        long long made = 0;
        bool operator==(const Entry&) const = default;
        bool operator<(const Entry& other) const {
            return std::tie(inode, birth, made) < std::tie(other.inode, other.birth, other.made);
        }
    };
    // Where the entry `name` of the open folder `folder` lies (AT_FDCWD and an absolute
    // path, as an at-call takes them, opens the path's folder, following links), as a
    // mark by place names it, on a volume that may number the same file anew while it
    // stays mounted (Platform::MountedVolume::keepsNumbers false: vfat and exFAT, the
    // kernel's when an entry left its cache, their FUSE drivers also for each spelling
    // of its path): the folder's real path as the kernel gives it for the descriptor,
    // joined with the name; below the volume's mount point in lower case, as such
    // volumes match names whatever their case. Empty on a volume that keeps its numbers
    // (its identity names the file however it is reached), or where it cannot be told.
    // The one form in which a mark and a lookup compare places.
    static std::string PlaceOf(int folder, const char* name);
    // Where a copy left stands, as it was judged there: its state, and PlaceOf for it
    // then (may be empty).
    struct Spot {
        FileState judged;
        std::string place;
    };
    // A copy an ended process left that a start judged it must take back, and could not
    // yet (its volume read-only, no Trash takes it), as `spots` holds it: one, or where
    // its volume is mounted more than once (a block copy of it mounted beside it, which
    // bears its name and the same bytes), the file at its path on each mount that the
    // start judged the copy too, never taken back there (CAbandonedSteps). Until a later
    // take-back runs (NoLongerLeft), the next start or the next run's look at ended
    // processes' records, what stands at each spot is no file of the user's while it is
    // still as judged there, whether it is reached as that file (its identity then) or
    // at that place. So is one of this process's own whose take-back (TakeBack, Retry:
    // judged as a start judges, CAbandonedSteps) failed so. Each spot is marked with the
    // mount it lies on (the mount table's id, device and mount point then). Bounded: past
    // kMaxEndedLeft such entries, new ones are shown until they are taken back; an
    // entry's spots are bounded by the mounts of its volume.
    void LeftByAnEndedProcess(const Entry& entry, const std::vector<Spot>& spots);
    static constexpr std::size_t kMaxEndedLeft = 65536;
    // The entry's volume cannot be looked at now (not mounted, another volume at its
    // place, or mounted twice with nothing judged there): the entry stays, so that a
    // lookup once a mount came or went has the records obeyed again (RetryWhenDue).
    // What it marked stays hidden where the mount it was marked on is still in the mount
    // table as the same mount (the copy there, while still as judged, is still the ended
    // process's); elsewhere nothing is hidden by it meanwhile.
    void LeftAway(const Entry& entry);
    // A take-back of the entry's copy ran again and removed it, or found it none to
    // remove: it is not left any more.
    void NoLongerLeft(const Entry& entry);
    // Whether any copy is left to take back, this process's (for Retry) or an ended
    // one's; whether `copy` is one, as it was recorded.
    bool AnyLeft() const { return anyLeft_.load() || anyEndedLeft_.load(); }
    bool IsLeft(const FileIdentity& copy);
    // Whether the entry `name` of the open folder `folder` (or AT_FDCWD and a path, as
    // PlaceOf takes them), read as `now`, is a copy left to take back and still as it
    // was when it was left, so that a lookup, a listing or an open answers that it is
    // not there: this process's own by its identity and the change time it had at its
    // name (Placed), an ended process's as it was judged (LeftByAnEndedProcess: its size
    // and times too), by its identity or by its place (PlaceOf, looked at only on a
    // device where copies are marked by place). Once it changed (the user saved it) it
    // is the user's file: shown, asked about, replaceable; an ended process's spot is
    // then dropped (its entry with its last spot), and this process's stays left for
    // Retry, whose take-back judges it none to remove and ends its entry. Costs one
    // atomic load while nothing is left.
    bool IsHidden(int folder, const char* name, const FileState& now);
    // How many copies are recorded, and how many of them are left (for tests).
    std::size_t Count();
    std::size_t LeftCount();

private:
    CUnconfirmedCopies() = default;
    ~CUnconfirmedCopies() = delete;
    CUnconfirmedCopies(const CUnconfirmedCopies&) = delete;
    CUnconfirmedCopies& operator=(const CUnconfirmedCopies&) = delete;

    struct Copy {
        FileIdentity folder;
        std::string path;
        long long made = 0;
        long long changed = 0;
        long long atName = 0; // the change time Placed read at its name; 0 when none was read
    };
    static std::string KeyOf(const FileIdentity& copy);
    static std::string LineOf(const FileIdentity& copy, const Copy& placed);
    // In a process forked from the one that placed them: forgets the parent's copies.
    // Holds lock_.
    void DropParentsSteps();
    // Flushes the volumes of the folders of `copies` as they are now; those whose volume
    // took it. Outside lock_.
    static std::vector<FileIdentity> ConfirmedByFlush(const std::vector<std::pair<FileIdentity, std::string>>& copies);
    // A spot a copy left was marked at, with the mount it lay on then (by the mount
    // table: id 0 where none was found). A copy's mark is its spots, none while its
    // volume is away (LeftAway).
    struct Marked {
        Spot spot;
        std::uint64_t mountId = 0;
        std::uint64_t mountDevice = 0;
        std::string mountPoint {};
    };
    using Mark = std::vector<Marked>;
    // The spot marked at the mount of `table` that holds it; whether the mount it was
    // marked on is still in `table` as that same mount.
    static Marked MarkedOn(const Spot& spot, const std::vector<Platform::MountEntry>& table);
    static bool MountStayed(const Marked& marked, const std::vector<Platform::MountEntry>& table);
    // Sets anyEndedLeft_ as the ended processes' copies left are now, and forgets the
    // mounts of marks once nothing is left. Holds lock_.
    void NoteEndedLeft();
    // Adds the entry's mark to the lookups by identity and by place, or takes it out of
    // them. Holds lock_.
    void Index(const Entry& entry, const Mark& mark);
    void Unindex(const Entry& entry, const Mark& mark);
    // Marks the entry at `spots`, in place of what it was marked with (a new entry only
    // within kMaxEndedLeft); with none, keeps those of its spots whose mount stayed.
    // Outside lock_.
    void Remark(const Entry& entry, const std::vector<Spot>& spots);
    // Drops the entry and its mark. Holds lock_.
    void Forget(std::map<Entry, Mark>::iterator found);
    // Whether the entry `index` names under `key` was marked, at the spot of that
    // identity or place, as `now` reads it. Where it was not, that spot is dropped (the
    // user's file from now on), and the entry with its last spot. Holds lock_.
    template <typename Key>
    bool StillAsJudged(const std::map<Key, Entry>& index, const Key& key, const FileState& now);
    // The mount table the copies left were marked under, kept at the first mark after
    // none; whether `table` differs from it (an equal table read anew, in a forked
    // process, is taken as it). Hold lock_.
    void NoteMounts(const std::shared_ptr<const std::vector<Platform::MountEntry>>& table);
    bool MountsChanged(const std::shared_ptr<const std::vector<Platform::MountEntry>>& table);
    // Has the records obeyed again where a mount came or went since the copies left were
    // marked (RetryWhenDue). Outside lock_.
    void FollowMounts();
    // Takes back the copy `copy` as its record's text says (with the version it replaced,
    // CAbandonedSteps); true when its entry may end (TakeBack). Outside lock_.
    static bool TakeBackOne(const FileIdentity& copy, int& removed);

    std::mutex lock_;
    std::map<FileIdentity, Copy> copies_; // guarded by lock_: the copies recorded
    std::set<FileIdentity> left_;         // guarded by lock_: those left for Retry
    std::atomic<bool> anyLeft_{false};    // left_ is not empty (written under lock_)
    // Guarded by lock_: ended processes' copies left, by entry, with their marks (at
    // most kMaxEndedLeft), looked up by the identity and the place of each spot; how many
    // spots are marked by place on each device.
    std::map<Entry, Mark> endedLeft_;
    std::map<FileIdentity, Entry> endedById_;
    std::map<std::string, Entry> endedAt_;
    std::map<unsigned long long, std::size_t> placeDevices_;
    std::atomic<bool> anyEndedLeft_{false}; // endedLeft_ is not empty (written under lock_)
    // Guarded by lock_: the mount table the copies left were marked under (NoteMounts).
    std::shared_ptr<const std::vector<Platform::MountEntry>> marksMounts_;
    std::mutex obeying_; // held while FollowMounts has the records obeyed; taken before lock_
    std::atomic<long long> lastRetry_{0}; // when RetryWhenDue last tried (monotonic ns)
    bool noRecord_ = false;               // guarded by lock_: a record that cannot be had was logged
    CForkWatch forks_;                    // guarded by lock_
};

} // namespace ZelvioLib
