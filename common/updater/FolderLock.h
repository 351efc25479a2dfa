#pragma once
// The install folder's own lock: one Updater at a time works on a folder, whoever
// runs it. The lock is a flock on a file of the installer's own in the folder, which
// only root and the folder's owner can open (0600, made as the folder's owner when
// root makes it: CAsFolderOwner), so that no other user can hold updates back. The file stays for the
// next run; the lock is released when the object goes, or when the process ends.
#include <string>

namespace Updater {

class CFolderLock {
public:
    // The lock file's name in the folder (a name no cabinet member may have).
    static constexpr const char* FileName = ".upd-lock";

    enum class State {
        Held,
        HeldElsewhere, // another process holds it
        NotAFile,      // the name holds a link, a FIFO or anything else but a regular file
        Failed,        // the file cannot be made or opened (Error() tells why)
    };

    // Tries to take the lock of the folder open as folderFd (which stays the
    // caller's), without waiting; the lock file is opened relative to that descriptor.
    explicit CFolderLock(int folderFd);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    bool IsHeld() const { return state_ == State::Held; }
    State GetState() const { return state_; }
    // The errno of a Failed lock.
    int Error() const { return error_; }
    // What kept the lock from this process, for the log; empty when it is held.
    std::string Why(const std::string& folder) const;

private:
    // The lock file in the folder open as folderFd, made when missing; sets state_ and
    // error_ when it cannot be opened.
    int OpenLockFile(int folderFd);

    int fd_ = -1;
    State state_ = State::Failed;
    int error_ = 0;
};

} // namespace Updater
