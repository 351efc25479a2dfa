#pragma once
#include "base/Object.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <utility>

namespace ZelvioLib {

// One drive: a mounted local volume, named by its mount point ("/" for the root
// volume), with its drive type (DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_REMOTE,
// DRIVE_CDROM or DRIVE_RAMDISK). Immutable.
class CDriveInfo : public virtual Base::Object {
public:
    CDriveInfo(Base::String name, DWORD driveType) : Name(std::move(name)), DriveType(driveType) {}
    ~CDriveInfo() override = default;

    const Base::String& get_Name() const { return Name; }
    DWORD get_DriveType() const { return DriveType; }

private:
    const Base::String Name;
    const DWORD DriveType;
};

} // namespace ZelvioLib
