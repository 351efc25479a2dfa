#pragma once
// The install folder's own lock: one Updater at a time works on a folder, whoever
// runs it. The lock is a flock on a file of the installer's own in the folder, which
// only root and the folder's owner can open (0600, given to the folder's owner when
// root makes it), so that no other user can hold updates back. The file stays for the
// next run; the lock is released when the object goes, or when the process ends.
#include <string>

namespace Updater {

class CFolderLock {
public:
    // The lock file's name in the folder (a name no cabinet member may have).
    static constexpr const char* FileName = ".upd-lock";

    // Tries to take the lock of folder without waiting.
    explicit CFolderLock(const std::string& folder);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // False when the lock file cannot be made or opened, is not a regular file, or
    // another process holds its lock.
    bool IsHeld() const { return held_; }

private:
    // The lock file in the folder open as folderFd, made when missing.
    static int OpenLockFile(int folderFd);

    int fd_ = -1;
    bool held_ = false;
};

} // namespace Updater
