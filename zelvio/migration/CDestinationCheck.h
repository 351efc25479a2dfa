#pragma once
#include "base/String.h"

#include <map>
#include <string>

namespace ZelvioLib {

class IFileSystem;

// Whether the new PC's user can write where a migration will put things, asked of
// the new PC's file system before anything is copied: a folder that exists must
// take a new entry, one that does not yet must be creatable in the nearest folder
// above it that exists. The test makes and removes an empty folder under the
// program's own temporary name (removed for good, never to the Trash). Each folder
// tested is tested once per object.
//
// One thread; the file system (not owned) must outlive the object.
class CDestinationCheck {
public:
    explicit CDestinationCheck(IFileSystem* destFileSystem);

    // True when folder can be written (or made); otherwise false, with the reason, as
    // the user reads it, in `reason`.
    bool IsWritable(const Base::String& folder, Base::String& reason);

private:
    // 0 when a folder can be made in the existing folder `existing`, else the error.
    unsigned TryCreateIn(const Base::String& existing);

    IFileSystem* fileSystem_;
    std::map<std::u16string, unsigned> tested_; // existing folder -> 0 or its error
};

} // namespace ZelvioLib
