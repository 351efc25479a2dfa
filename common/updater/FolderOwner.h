#pragma once
// What root makes in a folder that another user owns becomes that user's, so that
// nothing root-owned stays in a user's folder and the owner's own runs can finish or
// undo what root left there.
namespace Updater {

class CFolderOwner {
public:
    // Gives the file or folder open as fd to the owner of the folder open as folderFd,
    // when this process runs as root and the folder is not root's. False only when
    // that change was due and failed.
    static bool GiveTo(int folderFd, int fd);
};

} // namespace Updater
