#pragma once
// The lock that lets only one copy of a program run at a time: an exclusive flock on
// a lock file named after the program, held for as long as the object lives. A lock
// file that root makes in a user's folder belongs to that user, so that the user's own
// programs can take the lock later.
#include <string>

namespace Platform {

class CInstanceLock {
public:
    // Takes the lock "<folder>/<name>.lock" without waiting, where folder is
    // $XDG_RUNTIME_DIR when it is an absolute path, else /run/lock. The file is
    // opened close-on-exec, so programs started later never hold it on.
    explicit CInstanceLock(const std::string& name);
    // As above, in a folder of the caller's choice.
    CInstanceLock(const std::string& folder, const std::string& name);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // True when this object holds the lock; false when another process holds it or
    // the lock file could not be opened.
    bool IsHeld() const { return fd_ >= 0; }
    // True when the lock is not held because another process holds it; false when it
    // is held, or when the lock file could not be made or opened (Error tells why).
    bool IsHeldElsewhere() const { return heldElsewhere_; }
    // The errno of the call that failed when the lock could not be taken, else 0.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // $XDG_RUNTIME_DIR, or /run/lock without one.
    static std::string DefaultFolder();

private:
    // Run as root: the new lock file fd gets the owner of folder, unless that is root.
    void GiveToFolderOwner(int fd, const std::string& folder);

    std::string path_;
    int fd_ = -1;
    bool heldElsewhere_ = false;
    int error_ = 0;
};

} // namespace Platform
