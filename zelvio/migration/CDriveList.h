#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace ZelvioLib {

class IFileSystem;

// The fixed drives of the new PC, for matching the old PC's drives to them: a drive
// goes to the new PC's drive with the same mount point, else to "/".
class CDriveList : public virtual Base::Object {
public:
    CDriveList() = default;

    // Reads the file system's fixed drives (not owned; for the connected PC, one call
    // to it). 1 when there is at least one. A null file system throws
    // ArgumentNullException "Argument pFileSystem is NULL".
    int Initialize(IFileSystem* pFileSystem);
    // The new PC's drive for a drive of the old PC; empty before a successful
    // Initialize or for a text that is not a mount point.
    Base::String MapDriveRoot(const Base::String& root) const;

protected:
    ~CDriveList() override = default;

private:
    int initialized = 0;
    IFileSystem* fileSystem = nullptr;
    Base::SmartPtr<Base::List<Base::String>> driveRoots;
};

} // namespace ZelvioLib
