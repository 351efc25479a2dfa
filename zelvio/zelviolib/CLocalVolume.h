#pragma once
#include <string>

namespace ZelvioLib {

// Where a path of this PC really lies: its canonical form and the mounted volume
// that holds it. A volume is one mount: the device and the mount point, so that a
// tmpfs or a bind mount under another volume's folders counts as a volume of its
// own (a rename between two mounts fails). Paths that do not exist yet are judged by
// their nearest existing folder. Paths are the file system's bytes.
class CLocalVolume {
public:
    CLocalVolume() = delete;

    // The path with every symbolic link, "." and ".." of its existing part resolved;
    // empty for a path that is not absolute.
    static std::string Resolve(const std::string& path);
    // "<device>:<mount point>" of the volume holding path; empty when unknown.
    static std::string VolumeOf(const std::string& path);
};

} // namespace ZelvioLib
