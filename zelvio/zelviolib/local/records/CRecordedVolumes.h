#pragma once
#include "platform/VolumeKeys.h"
#include "zelviolib/local/records/CRecordedSteps.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZelvioLib {

// Finds again what an ended process's record names on a volume that may have gone away
// and come back since: unplugged and plugged in again, the PC restarted, mounted
// through another loop device or at another place. The record's "v" lines name each
// volume by what survives that (Platform::CVolumeKeys: its file system's UUID or label,
// else its mount point) together with the folder of its file system that was mounted;
// a path recorded on it is the same path within that file system wherever the volume is
// mounted now, found through the mount it was recorded through while that is there (by
// its lasting name, else its place), else through another mount that holds it. What
// confirms that a file or a folder found there is the one recorded:
//   - the same mount (the volume never went): its whole identity, as recorded;
//   - another mount of a file system that keeps its entries' numbers (ext4, NTFS, ...):
//     its number and birth time, on the device the volume has now;
//   - another mount of one that numbers its entries anew (vfat, exFAT), or of a volume
//     known by its mount point alone: nothing but its path and the unique names the
//     program made. There a mismatch of numbers proves nothing; what the program hid is
//     made visible rather than taken for gone.
// A volume not mounted now is away: its entries are kept for a later start, and said
// once per process in words; so are those of a volume whose name two file systems bear
// now (a block copy of it mounted beside it): nothing tells which one was recorded,
// and where a path lies on each is told as its candidates.
// Whatever is mounted at the place of a volume known by its place is not taken for it
// on that ground alone. It is away too where its file system's type is not the one
// recorded (another volume mounted there). Else only the same mount shows it to be
// the recorded volume (its lasting name: it stayed mounted all the while; a kernel
// that names no mount lastingly shows nothing), never its device number, which the
// kernel hands to the next mount once the volume is unmounted (an anonymous one:
// FUSE, tmpfs, shares). What is not shown so is looked at for what the record names,
// but what is not found there ends no entry (Presence), said once per process in
// words. A path on no recorded volume (the record of an earlier version, or a mount
// the recording process could not tell) is taken as recorded.
//
// One pass's (the volumes now are looked up once per key); one thread's.
class CRecordedVolumes {
public:
    using Evidence = CRecordedSteps::Evidence;
    using Presence = CRecordedSteps::Presence;

    // Where a recorded path lies now.
    struct Place {
        std::string path;
        Evidence evidence = Evidence::Identity;
        unsigned long long device = 0; // the device of its volume now
        Presence presence = Presence::Shown;
        // Where two file systems bear the volume's name now (Away): the path on each of
        // its mounts that holds it, the mount it was recorded through first; nothing
        // tells which one holds what was recorded.
        std::vector<std::string> candidates {};
    };

    explicit CRecordedVolumes(const std::vector<CRecordedSteps::Volume>& volumes);

    // Where the recorded `path`, which lay on a mount of `device`, is now.
    Place Locate(const std::string& path, unsigned long long device);
    // Rewrites the paths and identities of every entry of `steps` to what they are now,
    // each with the evidence that confirms it (see above). Folder identities that
    // cannot confirm anything become all zeroes: the folder is taken by its path.
    static void Rebase(CRecordedSteps& steps);

private:
    // The recorded mount of device that holds path (the longest such mount point, the
    // latest recorded of it); null for none.
    const CRecordedSteps::Volume* Recorded(const std::string& path, unsigned long long device) const;
    // The mounts of the volume `key` now (looked up once).
    const std::vector<Platform::MountedVolume>& Now(const std::string& key);
    // Whether `what` is said for the first time in this process (past a bound, always).
    static bool FirstSaid(const std::string& what);
    // Says once per process that the volume of `recorded` is away.
    static void SayAway(const CRecordedSteps::Volume& recorded);
    // What stands at the place of the volume `recorded`, known by its place, with `now`
    // mounted there (what confirms files on it: evidence): shown to be it, another
    // volume (its entries wait as for one away), or neither; the last two said once per
    // process.
    static Presence Judge(const CRecordedSteps::Volume& recorded, const Platform::MountedVolume& now,
                         Evidence evidence);
    // Whether the mounts of the volume of `recorded` now are of more than one file system
    // (a block copy of a volume bears its UUID): said once per process.
    static bool IsAmbiguous(const CRecordedSteps::Volume& recorded,
                            const std::vector<Platform::MountedVolume>& mounts);

    std::vector<CRecordedSteps::Volume> volumes_;
    // The latest of volumes_ recorded for each device at each mount point (without
    // trailing '/'s): a record may hold many, and each path is looked up by its folders.
    std::map<std::pair<unsigned long long, std::string>, std::size_t> latest_;
    std::map<std::string, std::vector<Platform::MountedVolume>> now_;
};

} // namespace ZelvioLib
