#include "migration/CDriveList.h"

#include "migration/CMigrationVolumes.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

int CDriveList::Initialize(IFileSystem* pFileSystem) {
    fileSystem = CArgumentChecks::NotNull(pFileSystem, u"Argument pFileSystem is NULL");
    initialized = 0;
    driveRoots = fileSystem->GetDriveRoots();
    if (driveRoots.IsNull() || driveRoots->get_Count() == 0)
        return 0;
    initialized = 1;
    return 1;
}

Base::String CDriveList::MapDriveRoot(const Base::String& root) const {
    if (initialized == 0 || !CMigrationVolumes::IsDriveName(root))
        return Base::String();
    // Mount points are names of the file system: matched exactly, case included.
    for (const Base::String& drive : *driveRoots)
        if (drive == root)
            return drive;
    return u"/";
}

} // namespace ZelvioLib
