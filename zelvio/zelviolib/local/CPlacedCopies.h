#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRemover.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ZelvioLib {

// The copies a file system wrote under a copy's name and then put at a name of their
// own, each as it was when put there (CRemover::Written: its identity, and its change
// time then where that proves anything, CRemovalPolicy::ProofOfOwnWrite). A copy the
// program takes back later (one put in place ahead of its turn, the contents of a folder
// copied to replace another whose copy ended early) is known as the program's own by
// what it is, never by its name or its folder: deleted for good while nobody changed it
// since, anything else goes to the Trash (CRemover).
//
// At most kLimit are remembered (the oldest put in place are let go first): a copy not
// remembered is simply not known as the program's, and goes to the Trash.
//
// Any thread; one lock.
class CPlacedCopies {
public:
    static constexpr std::size_t kLimit = 32768;

    // Remembers the copy just put in place (again, with what it is now, when it was
    // remembered before).
    void Remember(const CRemover::Written& copy);
    // Whether the file of that identity is a copy put in place here: then copy is what
    // was remembered of it.
    bool Find(const FileIdentity& file, CRemover::Written& copy);
    // Find, and forgets it (it is being removed).
    bool Take(const FileIdentity& file, CRemover::Written& copy);

private:
    struct Placed {
        long long changed = 0;
        unsigned long long turn = 0; // when it was remembered last
    };
    std::mutex lock_;
    std::map<FileIdentity, Placed> placed_; // guarded by lock_
    // Guarded by lock_: each copy with its turn, in the order remembered, for the bound;
    // a copy taken or remembered again since is let go of at its last turn only.
    std::vector<std::pair<unsigned long long, FileIdentity>> order_;
    unsigned long long turns_ = 0; // guarded by lock_
};

} // namespace ZelvioLib
