/*
 * Asks fstatfs for the type of the file system an open descriptor lies on and looks it up in a
 * fixed table of magic numbers.
 */
#include "zelviolib/local/CKernelVolumes.h"

#include <cerrno>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace ZelvioLib {

namespace {

// Magic numbers (statfs f_type) of the kernel's interface file systems.
constexpr unsigned long kKernelInterfaces[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,     DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,    TRACEFS_MAGIC,   SECURITYFS_MAGIC,   BPF_FS_MAGIC,       PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,   SELINUX_MAGIC,   SMACK_MAGIC,        NSFS_MAGIC,         BINFMTFS_MAGIC,
    0x62656570UL /* configfs */, 0x19800202UL /* mqueue */, 0x65735543UL /* fusectl */,
};

} // namespace

bool CKernelVolumes::IsKernelInterface(int fd, int& unknown) {
    unknown = 0;
    struct statfs info {};
    // A failed look counts as a match, so callers refuse the descriptor; EIO replaces a zero errno
    // because 0 in unknown means the type was read.
    if (::fstatfs(fd, &info) != 0)
        return unknown = errno != 0 ? errno : EIO, true;
    const unsigned long type = static_cast<unsigned long>(info.f_type);
    for (const unsigned long magic : kKernelInterfaces)
        if (type == magic)
            return true;
    return false;
}

} // namespace ZelvioLib
