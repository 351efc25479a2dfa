#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace ZelvioLib {

class IFileSystem;

// The fixed drives of the new PC, for matching the old PC's drives to them: a drive
// goes to the new PC's drive with the same mount point, else into a folder the new
// PC's user can write: their home, as "<home>/<drive label or mount name>". A
// top-level folder of "/" goes to the folder of its name on the new PC when that
// exists, else to "<home>/<name>" as well.
class CDriveList : public virtual Base::Object {
public:
    CDriveList() = default;

    // Reads the file system's fixed drives and the user's home (not owned; for the
    // connected PC, two calls to it). 1 when there is at least one drive. A null file
    // system throws ArgumentNullException "Argument pFileSystem is NULL".
    int Initialize(IFileSystem* pFileSystem);
    // The new PC's drive, or folder of the home, for a drive of the old PC with that
    // label (may be empty: the mount point's last name is used); empty before a
    // successful Initialize or for a text that is not a mount point. "/" when the
    // home is unknown.
    Base::String MapDriveRoot(const Base::String& root, const Base::String& label = Base::String()) const;
    // Where a top-level folder `name` of the old PC's drive `root` goes, given the
    // drive's mapping: below the mapped drive, except that a folder of "/" that the
    // new PC lacks goes into the home (one call to the new PC).
    Base::String MapTopLevelFolder(const Base::String& root, const Base::String& mappedRoot,
                                   const Base::String& name) const;
    // The user's home folder on the new PC; empty when it is not known.
    const Base::String& get_Home() const { return home; }

protected:
    ~CDriveList() override = default;

private:
    int initialized = 0;
    IFileSystem* fileSystem = nullptr;
    Base::SmartPtr<Base::List<Base::String>> driveRoots;
    Base::String home;
};

} // namespace ZelvioLib
