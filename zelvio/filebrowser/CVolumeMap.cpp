/*
 * Answers volume questions by one of two routes, fixed at construction. For a local file system
 * each question goes to the volume locator; for another one the path is matched against roots read
 * once by the constructor. Both routes give a root and the part of the path below it, and the
 * public methods differ only in which of the two they use.
 */
#include "filebrowser/CVolumeMap.h"

#include "base/List.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/IFileSystem.h"

namespace {

// Looks through one wrapper, which would otherwise hide a local file system. Null gives false.
bool IsLocal(ZelvioLib::IFileSystem* fileSystem) {
    if (auto* wrapper = dynamic_cast<ZelvioLib::CExceptionlessFileSystem*>(fileSystem))
        fileSystem = wrapper->get_FileSystem();
    return dynamic_cast<ZelvioLib::CLocalFileSystem*>(fileSystem) != nullptr;
}

} // namespace

CVolumeMap::CVolumeMap(ZelvioLib::IFileSystem* fileSystem) : local_(IsLocal(fileSystem)) {
    if (local_ || fileSystem == nullptr)
        return;
    // Added before the drives are asked for, so "/" remains a root even when no list comes back.
    roots_.push_back("/");
    Base::SmartPtr<ZelvioLib::IFileSystem::DriveList> drives = fileSystem->GetDrives();
    if (drives.IsNull())
        return;
    for (const Base::SmartPtr<ZelvioLib::CDriveInfo>& drive : *drives)
        if (!drive.IsNull() && !drive->get_Name().IsNullOrEmpty())
            roots_.push_back(drive->get_Name().ToUtf8());
}

std::string CVolumeMap::VolumeOf(const Base::String& path) const {
    if (path.IsNullOrEmpty())
        return std::string();
    if (local_) {
        Platform::VolumePath where;
        if (!Platform::CVolumeLocator::LocateLocal(path.ToUtf8(), where))
            return std::string();
        // Joins mount point and device, as in "/media/usb#2049", so equal text requires both to
        // match.
        return where.root + '#' + std::to_string(where.device);
    }
    return Platform::CVolumeLocator::Locate(roots_, path.ToUtf8()).root;
}

bool CVolumeMap::IsVolumeRoot(const Base::String& path) const {
    if (path.IsNullOrEmpty())
        return false;
    Platform::VolumePath where;
    if (local_) {
        if (!Platform::CVolumeLocator::LocateLocal(path.ToUtf8(), where))
            return false;
    } else {
        where = Platform::CVolumeLocator::Locate(roots_, path.ToUtf8());
    }
    return !where.root.empty() && where.below.empty();
}
