#pragma once
// Path joining, folder trees and drive tests on the system's POSIX paths. A drive is
// a mounted volume (see CMountTable) and its root is its mount point; "/" is always a
// drive. Nothing here keeps state; everything may run on any thread.
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/VolumeInformation.h"

#include <cstdint>

namespace Platform {

class CFileSystem {
public:
    // path without its trailing '/'s, one '/', and name without its leading '/'s. A
    // null part counts as empty ("" and "x" give "/x"). Spaces are part of names and
    // stay where they are.
    static Base::String Combine(const char16_t* path, const char16_t* name);
    // Creates every missing folder of an absolute path. 1 when all exist afterwards;
    // 0 for a null or relative path or when a level cannot be made (a file in the way
    // included). "/" has no level to make and gives 1.
    static int CreateDirectoryTree(const char16_t* path);
    // 1 when path names something that is not a folder (links followed).
    static int FileExists(const char16_t* path);
    // The size of the file at path; -1 when there is none or it is a folder.
    static std::int64_t GetFileSize(const char16_t* path);
    // Deletes everything inside the folder path, leaving the folder itself. Symbolic
    // links are removed, never followed, so nothing outside the tree is touched; the
    // tree is walked without recursion, so no depth overflows a stack. Folders of
    // this process's own user that it may not change (a 0555 folder) are given their
    // owner's rights back first. Before anything is deleted the whole tree is checked:
    // an entry on another device (a mount point inside), a folder that cannot be read
    // or changed, or an entry that may not be removed fails the call with nothing
    // deleted. 1 when everything went; 0, with the last error set, when path is not a
    // folder (a link to one included) or the tree could not be deleted.
    static int DeleteDirectoryTree(const char16_t* path);
    // The same for the folder `name` in the open folder `parent` (a descriptor, or
    // AT_FDCWD with a path); `path` names it in the last error.
    static int DeleteDirectoryTree(int parent, const char* name, const char16_t* path);
    // The same for the open folder `folder` itself (the descriptor stays the caller's):
    // 0, or the errno value of what stopped it.
    static int EmptyFolder(int folder);

    // 1 for an absolute path shorter than PATH_MAX bytes.
    static int IsDrivePath(const char16_t* s);
    // 1 when s is exactly a drive root.
    static int IsDriveName(const char16_t* s);
    // The root of the drive holding s (longest root matching whole components); the
    // null string when IsDrivePath(s) is 0.
    static Base::String GetDriveName(const char16_t* s);
    // The drive roots, "/" first.
    static Base::SmartPtr<Base::List<Base::String>> GetDriveRoots();
    // Label and sizes of the volume holding the open folder fd (any descriptor, O_PATH
    // included): the sizes by fstatvfs, the label that of the drive holding the place
    // the kernel has the folder at. Nothing is looked up by a path the caller gave, so
    // what was judged is what is measured. Null, with the last error set, when the
    // figures cannot be read. The label is the file-system label, else the last name
    // of the drive root.
    static Base::SmartPtr<CVolumeInformation> GetVolumeInformation(int fd);
};

} // namespace Platform
