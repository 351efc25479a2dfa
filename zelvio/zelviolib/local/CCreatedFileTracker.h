#pragma once
#include "base/Dictionary.h"
#include "base/Lock.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace ZelvioLib {

class IFileSystem;

// Remembers the files that a file system created with CREATE_ALWAYS and that are
// still open, so that files left half-written (a peer that went away before closing
// them) can be closed and removed. The owning file system adds a handle when it
// creates such a file and removes it when the handle is closed.
//
// Add, Remove and DeleteCreatedFiles are serialised by one re-entrant lock.
// DeleteCreatedFiles holds it throughout, so a close that runs at the same time
// either took its handle out first (the file stays) or waits and finds the handle
// already closed (the file is gone): a finished file is never deleted.
class CCreatedFileTracker : public virtual Base::Object {
public:
    // A null fs throws ArgumentNullException "Argument fs is NULL". The file system
    // is not owned; it owns the tracker.
    explicit CCreatedFileTracker(IFileSystem* fs);
    ~CCreatedFileTracker() override = default;

    // Records the handle with the path it was created under (replacing an earlier
    // record of the same handle).
    virtual void Add(HANDLE handle, const Base::String& path);
    // Forgets the handle, when recorded.
    virtual void Remove(HANDLE handle);
    // Closes every recorded handle and deletes its file, both through the owning file
    // system, whose deletion asks CRemovalPolicy how (a copy under the program's own
    // marked name is unlinked, any other goes to the trash when it can), then forgets
    // them all.
    virtual void DeleteCreatedFiles();

    int get_Count();

private:
    Base::SmartPtr<Base::Dictionary<HANDLE, Base::String>> createdFiles;
    Base::Lock lock;
    IFileSystem* const fs;
};

} // namespace ZelvioLib
