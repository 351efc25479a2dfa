#pragma once
#include "base/WinTypes.h"
#include "platform/MountTable.h"

namespace ZelvioLib {

// The drive type of a mounted volume, as GetDrives reports it:
//   DRIVE_REMOTE     a network share (NFS, SMB/CIFS, SSHFS)
//   DRIVE_CDROM      an optical disc (ISO 9660, UDF, or a /dev/sr device)
//   DRIVE_RAMDISK    a RAM block device (/dev/ram, /dev/zram)
//   DRIVE_REMOVABLE  mounted under /media or /run/media, or a device that the
//                    kernel marks removable
//   DRIVE_FIXED      anything else
class CDriveTypes {
public:
    CDriveTypes() = delete;

    static DWORD Classify(const Platform::MountEntry& entry);

private:
    static bool IsRemovableDevice(const std::string& device);
};

} // namespace ZelvioLib
