#pragma once

namespace ZelvioLib {

// Recognises the kernel's interface file systems (proc, sysfs, debugfs, cgroup, ...).
// Their "files" are views of the running system: reading one can reveal a
// process's environment, writing one can change the kernel or drive hardware. The
// local file system never opens or lists anything on them.
class CKernelVolumes {
public:
    CKernelVolumes() = delete;

    // True when the open descriptor lies on such a file system, or its file system
    // cannot be told: then `unknown` is the errno value of the look (ENOTCONN where a
    // FUSE volume's driver went away), else 0.
    static bool IsKernelInterface(int fd, int& unknown);
};

} // namespace ZelvioLib
