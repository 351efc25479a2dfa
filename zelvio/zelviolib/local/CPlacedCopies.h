#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRemover.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace ZelvioLib {

// The copies a file system wrote under a copy's name and then put at a name of their
// own while a step that may take them back was under way, each as it was when put there
// (CRemover::Written: its identity, and its change time then where that proves anything,
// CRemovalPolicy::ProofOfOwnWrite). A copy the program takes back is known as the
// program's own by what it is, never by its name or its folder: deleted for good while
// nobody changed it since, anything else goes to the Trash (CRemover).
//
// Two steps take copies back, and each copy is remembered for its step only:
//   - A folder being filled to replace another, made under one of the program's copy
//     names (CStagingNames): the copies put anywhere below it are its step's, which the
//     folder's path names. The step ends when the folder takes its place or goes
//     (EndFolder); a folder given another of the program's names keeps it (MoveFolder).
//   - Copies put in place ahead of their turn (a folder copy with several files in
//     flight), which the copy takes back should it end before their turn: the step of
//     copies ahead, open while a placer holds it (HoldAhead). When the last placer lets
//     go (ReleaseAhead), the copies ahead it did not take back are its to keep.
// Nothing else is remembered: a copy put in place outside these steps can never be
// taken back, and costs nothing here.
//
// At most kLimit are remembered (the oldest put in place are let go first): a copy not
// remembered is simply not known as the program's, and goes to the Trash.
//
// Any thread; one lock.
class CPlacedCopies {
public:
    static constexpr std::size_t kLimit = 32768;
    // The name of the step of copies put ahead of their turn (no folder's path).
    static const std::string kAhead;

    // Remembers the copy just put in place for `step` (a folder's path, or kAhead); again,
    // with what it is now, when it was remembered before.
    void Remember(const std::string& step, const CRemover::Written& copy);
    // Remembers anew, for its step, the copy of that identity remembered before, which
    // was renamed since (the rename moved its change time on); nothing when it is no
    // longer remembered.
    void Renew(const CRemover::Written& copy);
    // Whether the file of that identity is a copy put in place here: then copy is what
    // was remembered of it.
    bool Find(const FileIdentity& file, CRemover::Written& copy);
    // Find, and forgets it (it is being removed).
    bool Take(const FileIdentity& file, CRemover::Written& copy);
    // The folder step at `folder` ended: its copies are forgotten.
    void EndFolder(const std::string& folder);
    // The folder step at `from` goes on at `to` (the folder was renamed).
    void MoveFolder(const std::string& from, const std::string& to);
    // Whether a folder step has copies remembered (no lock taken).
    bool HasFolderSteps() const { return folderSteps_.load() != 0; }
    // A placer opens the step of copies ahead, or lets go of it; the last to let go
    // forgets the copies ahead.
    void HoldAhead();
    void ReleaseAhead();
    // How many copies are remembered (no lock taken).
    std::size_t Count() const { return count_.load(); }

private:
    struct Placed {
        long long changed = 0;
        unsigned long long turn = 0; // when it was remembered last
        unsigned step = 0;           // kAheadStep, or a folder step's number
    };
    static constexpr unsigned kAheadStep = 0;

    // Forgets the copies of step, and the step when it is a folder's. Under lock_.
    void ForgetStep(unsigned step);
    // Lets go of the oldest half when the bound is passed. Under lock_.
    void Bound();
    // Publishes the counts read without the lock. Under lock_.
    void Publish();

    std::mutex lock_;
    std::map<FileIdentity, Placed> placed_;     // guarded by lock_
    std::map<std::string, unsigned> folders_;   // guarded by lock_: each folder step's number
    unsigned long long turns_ = 0;              // guarded by lock_
    unsigned nextStep_ = kAheadStep + 1;        // guarded by lock_
    int aheadHolders_ = 0;                      // guarded by lock_
    std::atomic<std::size_t> count_ {0};        // placed_.size(), written under lock_
    std::atomic<std::size_t> folderSteps_ {0};  // folders_.size(), written under lock_
};

} // namespace ZelvioLib
