#pragma once
// Run as root in a folder that another user owns, everything done in it is done with
// that user's file rights: while an object of this class lives, the calling thread's
// file-system identity (fsuid and fsgid) and its supplementary groups are the folder
// owner's, and leaving fsuid 0 drops the capabilities that pass over file permissions.
// An owner without an account (or whose account cannot be read) is taken to be of no
// group: the folder's group lends it nothing.
// So what is made there is theirs from the start, and what the owner could not write
// (a folder of root's renamed in at a member's place, a record pointing into one) this
// thread cannot write either. Other threads keep root's identity. In any other run
// (not root, or a folder of root's) nothing changes.
#include <sys/types.h>

#include <vector>

namespace Updater {

class CAsFolderOwner {
public:
    // For the folder open as folderFd.
    explicit CAsFolderOwner(int folderFd);
    ~CAsFolderOwner();
    CAsFolderOwner(const CAsFolderOwner&) = delete;
    CAsFolderOwner& operator=(const CAsFolderOwner&) = delete;

    // False when the change was due and could not be made: then nothing may be done
    // in the folder.
    bool IsReady() const { return ready_; }

private:
    // Takes on the owner's identity; false when a step failed.
    bool Become(uid_t owner, gid_t folderGroup);

    bool ready_ = false;
    bool changed_ = false;
    uid_t previousUid_ = 0;
    gid_t previousGid_ = 0;
    std::vector<gid_t> previousGroups_;
};

} // namespace Updater
