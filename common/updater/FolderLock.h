#pragma once
// The install folder's own lock: one Updater at a time works on a folder, whoever
// runs it (a lock on the folder itself, not in a user's runtime folder). Released
// when the object goes, or when the process ends.
#include <string>

namespace Updater {

class CFolderLock {
public:
    // Tries to take the lock of folder without waiting.
    explicit CFolderLock(const std::string& folder);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // False when the folder cannot be opened or another process holds its lock.
    bool IsHeld() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace Updater
