#pragma once
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "zelviolib/local/FileState.h"

#include <cstdint>
#include <string>

namespace ZelvioLib {

class CFileInfo;

// What the file system reports of one entry, read without following a symbolic
// link in its last component: kind and permissions, size, the three times to the
// 100 ns and the device, as one statx call.
class CFileStatus {
public:
    // Reads `name` in the open folder `folderFd` (or a full path with AT_FDCWD).
    // Returns 0 or an errno value.
    int Read(int folderFd, const char* name);

    std::uint32_t get_Mode() const { return mode_; }
    // Files and folders, not links, FIFOs, sockets or devices.
    bool IsFileOrFolder() const;
    bool IsFolder() const;
    unsigned long long get_Device() const { return device_; }
    // True when the kernel marks the entry as the root of a mounted volume.
    bool IsMountRoot() const { return mountRoot_; }
    bool IsLink() const;

    // Attribute word for an entry with this name (its bytes); INVALID_FILE_ATTRIBUTES
    // for kinds that are not shown.
    DWORD Attributes(const std::string& name) const;
    // The entry as a CFileInfo named `name` (UTF-16); folders and links have size 0.
    Base::SmartPtr<CFileInfo> ToFileInfo(const char16_t* name, const std::string& nameBytes) const;

    // Which file it is, its size and times, to the nanosecond.
    const FileState& get_State() const { return state_; }
    FILETIME get_LastWriteTime() const { return lastWrite_; }
    FILETIME get_LastAccessTime() const { return lastAccess_; }
    FILETIME get_CreationTime() const { return creation_; }

private:
    std::uint32_t mode_ = 0;
    std::uint64_t size_ = 0;
    unsigned long long device_ = 0;
    bool mountRoot_ = false;
    FILETIME lastWrite_ {};
    FILETIME lastAccess_ {};
    FILETIME creation_ {};
    FileState state_ {};
};

} // namespace ZelvioLib
