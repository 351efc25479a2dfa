#include "zelviolib/local/CFileStatus.h"

#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ZelvioLib {

namespace {
FILETIME ToFileTime(const struct statx_timestamp& t) { return CFileTime::FromUnix(t.tv_sec, t.tv_nsec); }
} // namespace

int CFileStatus::Read(int folderFd, const char* name) {
    struct statx status {};
    if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &status) !=
        0)
        return errno;
    mode_ = status.stx_mode;
    state_ = FileState::Of(status);
    size_ = status.stx_size;
    device_ = makedev(status.stx_dev_major, status.stx_dev_minor);
    mountRoot_ = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                 (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    lastWrite_ = ToFileTime(status.stx_mtime);
    lastAccess_ = ToFileTime(status.stx_atime);
    // A volume that keeps no birth time (some give the epoch itself in its place) gives
    // none: a zero time, which the windows show as unknown.
    const bool born = (status.stx_mask & STATX_BTIME) != 0 && (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0);
    creation_ = born ? ToFileTime(status.stx_btime) : FILETIME{};
    return 0;
}

bool CFileStatus::IsFileOrFolder() const { return S_ISREG(mode_) || S_ISDIR(mode_); }

bool CFileStatus::IsFolder() const { return S_ISDIR(mode_); }

bool CFileStatus::IsLink() const { return S_ISLNK(mode_); }

DWORD CFileStatus::Attributes(const std::string& name) const { return CFileAttributes::FromMode(mode_, name); }

Base::SmartPtr<CFileInfo> CFileStatus::ToFileInfo(const char16_t* name, const std::string& nameBytes) const {
    // A link's size is its own (the length of the path it holds), as lstat gives it.
    const ULONGLONG size = S_ISREG(mode_) || S_ISLNK(mode_) ? size_ : 0;
    return Base::MakeSmart<CFileInfo>(name, size, lastWrite_, lastAccess_, creation_, Attributes(nameBytes));
}

} // namespace ZelvioLib
