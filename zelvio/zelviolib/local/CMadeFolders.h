#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

namespace ZelvioLib {

// The folders a file system made itself, by identity (device, inode, birth where the
// volume keeps one), so that one it takes back (a copy that ended before the folder's
// turn) is known as its own by what the folder is, never by its name. At most kLimit
// are remembered (the oldest made are let go first); a folder not remembered is
// simply not known as made here, and what is not known goes to the Trash.
//
// Any thread; one lock.
class CMadeFolders {
public:
    static constexpr std::size_t kLimit = 4096;

    // Remembers the folder just made.
    void Remember(const FileIdentity& folder);
    // Whether the folder of that identity was made here.
    bool Made(const FileIdentity& folder);
    // Forgets the folder (it was removed).
    void Forget(const FileIdentity& folder);

private:
    std::mutex lock_;
    std::set<FileIdentity> made_;     // guarded by lock_
    std::vector<FileIdentity> order_; // guarded by lock_: in the order made, for the bound
};

} // namespace ZelvioLib
