#pragma once
#include "base/WinTypes.h"

#include <string>

namespace ZelvioLib {

// The folders through which the running system shows itself: /proc, /sys, /dev and
// /run (with /dev/shm and the user's runtime folder). A peer never sees them, on any
// call: a path in them reads as missing. Drives mounted below them (removable disks
// under /run/media) stay visible.
//
// A path is judged where the kernel takes it, not by its text: a folder link on the
// way (`data/shm -> /dev/shm`, `data/link-proc/environ`) leads into them as surely as
// the plain name does. Check resolves the folder part of the path; the last name is
// never followed, as the local file system never follows it. The local file system
// judges the folder it opened (CJudgedFolder: by its descriptor, CheckFolder, unless the
// walk to it met no link) and then acts on the name in that folder, so that a link
// swapped in between the look and the act leads nowhere.
class CSystemInterfacePaths {
public:
    CSystemInterfacePaths() = delete;

    // Whether the call that follows goes through a link in the path's last name (a
    // volume's figures are read through it; files are opened, read and listed without).
    enum class LastName { NotFollowed, Followed };

    // 0 for a path outside them, as written and as resolved; else the error of a
    // missing path: ERROR_FILE_NOT_FOUND for one of the folders themselves,
    // ERROR_PATH_NOT_FOUND below them. `path` is absolute, as CLocalPath::Parse gives
    // it. A folder part that does not exist yet is judged by the part of it that does.
    static DWORD Check(const std::string& path, LastName last = LastName::NotFollowed);
    // Check of the place an open descriptor really is (as /proc/self/fd tells it);
    // 0 when the system cannot tell (no /proc), the path checks having been made.
    static DWORD CheckDescriptor(int fd);
    // The judgement of `path` by the open folder that holds its last name (CJudgedFolder):
    // the place the folder really is, with the last name on it; where the system cannot
    // tell (no /proc), `path` resolved (Check). One look at the descriptor, whatever the
    // depth of the path or the links on it. `place` gets where the folder was found to
    // be (empty when the system could not tell).
    static DWORD CheckFolder(int folderFd, const std::string& path, std::string& place);
    // The judgement of the entry `name` in the folder found at `place` (as CheckFolder
    // gave it, or the text of a folder path walked with no link), with no further look
    // at the file system.
    static DWORD CheckName(const std::string& place, const std::string& name);
    // The error for the path's text alone (no look at the file system but for the
    // drives mounted below the hidden folders).
    static DWORD CheckText(const std::string& path);

private:
    // The path resolved through every link, as far as it exists (the last name only
    // when it is followed); empty when nothing of it resolves.
    static std::string Resolve(const std::string& path, LastName last);
};

} // namespace ZelvioLib
