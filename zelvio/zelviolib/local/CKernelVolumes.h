#pragma once

namespace ZelvioLib {

// Recognises the kernel's interface file systems (proc, sysfs, debugfs, cgroup, ...).
// Their "files" are views of the running system: reading one can reveal a
// process's environment, writing one can change the kernel or drive hardware. The
// local file system never opens or lists anything on them.
class CKernelVolumes {
public:
    CKernelVolumes() = delete;

    // True when the open descriptor lies on such a file system (or its file system
    // cannot be told).
    static bool IsKernelInterface(int fd);
};

} // namespace ZelvioLib
