#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/FileState.h"
#include "zelviolib/local/records/CForkWatch.h"
#include "zelviolib/local/records/CTrash.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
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
    // and comes often.
    static constexpr long long kRetryPause = 5000000000LL; // ns
    void RetryWhenDue();
    // How a copy an ended process left is known again: by its identity, where its
    // volume's numbers confirm it, or by the place it lies at (its path as a start found
    // it), where nothing but that place ties it to the record (CRecordedSteps::Evidence::
    // Names: a volume that numbers its entries anew at each mount, one known for sure by
    // nothing).
    enum class KnownBy { Identity, Place };
    // A copy an ended process left at `path` that a start judged it must take back, as
    // `judged`, and could not yet (its volume read-only, no Trash takes it): until a later
    // take-back runs (NoLongerLeft), the next start or the next run's look at ended
    // processes' records, it is no file of the user's while it is still as judged. So is
    // one of this process's own whose take-back (TakeBack, Retry: judged as a start
    // judges, CAbandonedSteps) failed so. Bounded: past kMaxEndedLeft such copies, those
    // are shown until they are taken back.
    void LeftByAnEndedProcess(const std::string& path, const FileState& judged, KnownBy by);
    static constexpr std::size_t kMaxEndedLeft = 65536;
    // A take-back of the ended process's copy `copy` (known by its identity) or of what
    // lies at `path` (known by its place) ran again and removed it, or found it none to
    // remove: it is not left any more.
    void NoLongerLeft(const FileIdentity& copy, const std::string& path, KnownBy by);
    // Whether any copy is left to take back, this process's (for Retry) or an ended
    // one's; whether `copy` is one, as it was recorded.
    bool AnyLeft() const { return anyLeft_.load() || anyEndedLeft_.load(); }
    bool IsLeft(const FileIdentity& copy);
    // Whether the entry at `path`, read as `now`, is a copy left to take back and still as
    // it was when it was left, so that a lookup or a listing answers that it is not there:
    // this process's own by its identity and the change time it had at its name (Placed),
    // an ended process's as it was judged (LeftByAnEndedProcess: its size and times too).
    // Once it changed (the user saved it) it is the user's file: shown, asked about,
    // replaceable; an ended process's is then dropped, and this process's stays left for
    // Retry, whose take-back judges it none to remove and ends its entry. Costs one
    // atomic load while nothing is left.
    bool IsHidden(const std::string& path, const FileState& now);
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
    // Sets anyEndedLeft_ as the ended processes' copies left are now. Holds lock_.
    void NoteEndedLeft();
    // Whether the ended process's copy left as `judged` still is so, read as `now` (its
    // size and times; which file it is was looked up already). Where it is not, it is
    // dropped from `left` (the user's file from now on). Holds lock_.
    template <typename Key>
    bool StillAsJudged(std::map<Key, FileState>& left, const Key& key, const FileState& now);
    // Takes back the copy `copy` as its record's text says (with the version it replaced,
    // CAbandonedSteps); true when its entry may end (TakeBack). Outside lock_.
    static bool TakeBackOne(const FileIdentity& copy, int& removed);

    std::mutex lock_;
    std::map<FileIdentity, Copy> copies_; // guarded by lock_: the copies recorded
    std::set<FileIdentity> left_;         // guarded by lock_: those left for Retry
    std::atomic<bool> anyLeft_{false};    // left_ is not empty (written under lock_)
    // Guarded by lock_: ended processes' copies left, by identity and by place, each with
    // what it was when judged; at most kMaxEndedLeft in all.
    std::map<FileIdentity, FileState> endedLeft_;
    std::map<std::string, FileState> endedLeftAt_;
    std::atomic<bool> anyEndedLeft_{false}; // either is not empty (written under lock_)
    std::atomic<long long> lastRetry_{0}; // when RetryWhenDue last tried (monotonic ns)
    bool noRecord_ = false;               // guarded by lock_: a record that cannot be had was logged
    CForkWatch forks_;                    // guarded by lock_
};

} // namespace ZelvioLib
