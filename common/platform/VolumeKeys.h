#pragma once
// What names a mounted volume so that it is known again when it comes back: unplugged
// and plugged in again, the PC restarted, mounted through another loop device or at
// another place. Device numbers do not survive that (block devices, FUSE and loop
// mounts are numbered per mount), nor, on vfat and exFAT, the numbers of its entries.
// What does survive is the file system's UUID or label, as udev reports it (or blkid
// reads it from the device or the image file the mount names); a volume that has
// neither (a tmpfs, a share, a FUSE driver that names no device) is known by its mount
// point alone.
//
// The devices are only ever read (a block device or a regular file, judged through the
// descriptor that is read). Each file system's names are read once while it stays
// mounted, however many mounts show it, and the mounts of each volume are found once
// per mount table (CVolumeLocator reads it again only when a mount came or went): a
// look-up costs no more beside hundreds of mounts, and what is kept is bounded by the
// mounts that exist. A file system relabelled while it stays mounted is known by its
// new name once it is mounted again. Safe on any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct MountedVolume {
    // "uuid:<UUID>" or "label:<label>" of its file system, else "mount:<mount point>".
    std::string key;
    std::string mountPoint;
    std::string root;          // the folder of the file system mounted there ("/" for all of it)
    std::string type;          // the mount's file-system type ("ext4", "fuse.ntfs-3g", ...)
    // The device number of its files (st_dev): by Of, that of the entry it was asked
    // for (on btrfs, its subvolume's); by Mounts, the mount table's.
    std::uint64_t device = 0;
    // This very mount: the system's boot and the kernel's number of the mount, which it
    // never gives another mount while it runs; empty where the kernel gives none (before
    // Linux 6.8) or it cannot be told. The same text later means the volume stayed
    // mounted all the while.
    std::string mount;
    // The file system numbers its entries the same at every mount, on the device number
    // the mount table gives (ext4, xfs, NTFS, ...); vfat and exFAT number them anew, and
    // btrfs gives its subvolumes device numbers of their own.
    bool keepsNumbers = false;
    // Its entries keep their numbers while it stays mounted: those that keep them across
    // mounts, and every other local file system but vfat and exFAT (whose numbers the
    // kernel's cache hands out anew); not those a FUSE driver or a share numbers.
    bool numbersLast = false;
};

class CVolumeKeys {
public:
    CVolumeKeys() = delete;

    // The volume that the entry `name` of the open folder `folder` lies on (AT_FDCWD
    // and a path; a descriptor and "" for the descriptor's own); the entry is not
    // followed when it is a link. False when it cannot be told (it does not exist, or
    // the mount table does not list its mount).
    static bool Of(int folder, const char* name, MountedVolume& volume);
    // The mounts of the volume `key` now, those of its whole file system first; none
    // while it is away. A "mount:" key is whatever volume is mounted at that place now.
    static std::vector<MountedVolume> Mounts(const std::string& key);
    // Whether key names the file system itself (its UUID or label), not a place.
    static bool NamesFileSystem(const std::string& key);
    // The key in words, for the log: "UUID 1234-ABCD", "label STICK", "mounted at /x".
    static std::string Shown(const std::string& key);
    // How often a mount's source has been read for its file system's names in this
    // process (for tests and diagnostics).
    static std::uint64_t get_Probes();
};

} // namespace Platform
