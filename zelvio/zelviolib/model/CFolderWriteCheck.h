#pragma once
#include "base/String.h"

#include <map>
#include <string>

namespace ZelvioLib {

class IFileSystem;

// Whether the user can write where files will be put, asked of the file system of the
// PC that holds the folder (this PC's or the other's) before anything is copied: a
// folder that exists must take a new entry, one that does not yet must be creatable
// in the nearest folder above it that exists. The test makes and removes an empty
// folder under the program's own temporary name (removed for good, never to the
// Trash). Each folder tested is tested once per object.
//
// One thread; the file system (not owned) must outlive the object.
class CFolderWriteCheck {
public:
    explicit CFolderWriteCheck(IFileSystem* fileSystem);

    // 0 when folder can be written (or made); otherwise the error that stops it, for
    // the caller to name in its own words: ERROR_DIRECTORY when a file is in the way
    // of the folder, ERROR_PATH_NOT_FOUND when nothing of the path exists.
    unsigned WriteError(const Base::String& folder);

private:
    // 0 when a folder can be made in the existing folder `existing`, else the error.
    unsigned TryCreateIn(const Base::String& existing);

    IFileSystem* fileSystem_;
    std::map<std::u16string, unsigned> tested_; // existing folder -> 0 or its error
};

} // namespace ZelvioLib
