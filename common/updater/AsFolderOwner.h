#pragma once
// Run as root in a folder that another user owns, what is made there by name is made
// as that user: while an object of this class lives, the calling thread's file-system
// identity (fsuid and fsgid) is the folder owner's, so that what it makes is theirs
// from the start and nothing of root's that the owner renames in at that name between
// two calls can be changed by them (the owner's own rights apply). Other threads keep
// root's identity. In any other run nothing changes.
namespace Updater {

class CAsFolderOwner {
public:
    // For the folder open as folderFd.
    explicit CAsFolderOwner(int folderFd);
    ~CAsFolderOwner();
    CAsFolderOwner(const CAsFolderOwner&) = delete;
    CAsFolderOwner& operator=(const CAsFolderOwner&) = delete;

    // False when the change was due and could not be made: then nothing may be done
    // in the folder's name.
    bool IsReady() const { return ready_; }

private:
    bool ready_ = false;
    bool changed_ = false;
    unsigned previousUid_ = 0, previousGid_ = 0;
};

} // namespace Updater
