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
};

} // namespace ZelvioLib
