#pragma once
#include "base/String.h"

namespace ZelvioLib {

class IFileSystem;

class CFileSystemUtil {
public:
    CFileSystemUtil() = delete;

    // The name for a folder the user creates in dirFullPath: the first of
    // "New Folder", "New Folder (1)", ... "New Folder (9999)" that names no folder
    // there yet (only FolderExists is asked, so a file of that name does not take
    // it). A null String when dirFullPath is not a folder or every name is taken.
    // Only proposes the name; the caller creates the folder. A null file system
    // throws ArgumentNullException "Argument FileSystem is NULL", then a null or
    // empty path "Argument DirFullPath is NULL or empty"; the file system's own
    // exceptions pass through.
    static Base::String GetNewFolderName(IFileSystem* fileSystem, const char16_t* dirFullPath);

    // The label of the volume mounted at `root`, for naming it as "<label> (<root>)":
    // empty when it has none of its own, that is when its volume cannot be read or
    // its label is only its mount point's path or last folder name (the text shows
    // the mount point anyway); the caller then names it by its kind ("Local Disk").
    static Base::String GetOwnVolumeLabel(IFileSystem* fileSystem, const Base::String& root);
};

} // namespace ZelvioLib
