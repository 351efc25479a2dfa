#pragma once
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <tuple>

namespace ZelvioLib {

// Which file an entry is: another file put under the same name later has another
// (a reused inode number has another birth time, on volumes that keep one).
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long birth = 0; // ns since 1970; 0 when the volume keeps none
    bool operator==(const FileIdentity&) const = default;
    bool operator<(const FileIdentity& other) const {
        return std::tie(device, inode, birth) < std::tie(other.device, other.inode, other.birth);
    }

    // The identity in a statx answer that was asked for STATX_INO and STATX_BTIME.
    static FileIdentity Of(const struct statx& status) {
        FileIdentity identity;
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
        identity.inode = status.stx_ino;
        identity.birth = (status.stx_mask & STATX_BTIME) != 0
                             ? static_cast<long long>(status.stx_btime.tv_sec) * 1000000000LL + status.stx_btime.tv_nsec
                             : 0;
        return identity;
    }
    // The identity of name in folderFd (flags as statx takes them; the name is never
    // followed through a symbolic link) and whether it is a regular file; 0 or the
    // errno value.
    static int Read(int folderFd, const char* name, int flags, FileIdentity& identity, bool& regular) {
        struct statx status {};
        if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
            return errno;
        identity = Of(status);
        regular = S_ISREG(status.stx_mode);
        return 0;
    }
};

} // namespace ZelvioLib
