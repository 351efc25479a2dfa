#pragma once
#include "base/Dictionary.h"
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/CFolder.h"
#include "zelviolib/IFileSystem.h"

#include <cstdint>
#include <map>
#include <string>

namespace ZelvioLib {

// Adds up, before anything is copied, how many bytes each destination volume will
// receive, on either PC, and checks them against the free space of that volume. A
// volume is named by its mount point on the PC that owns the file system (found among
// that file system's drives, longest match on whole path components), so folders on
// one volume share one sum and folders on different volumes are checked apart.
//
// CheckFreeSpace builds one message that lists every volume that is too small, by
// shortfall, grouped by computer. Calls to the peer's file system that fail raise
// IOException, which reaches the caller; a volume whose free space cannot be read
// counts as having room. One estimation per object, one thread at a time; no lock.
class CDiskSpaceEstimator : public virtual Base::Object {
public:
    using VolumeBytes = Base::Dictionary<Base::String, std::uint64_t>;

    CDiskSpaceEstimator();

    // Counts bytes for the volume that holds destFolder. Nothing is counted for 0
    // bytes, a null folder or file system, a path that is not absolute, or a file
    // system whose drives cannot be read. The first bytes for a file system read its
    // drives (for the peer's file system, a call to the peer).
    void AddBytes(std::uint64_t bytes, CFolder* destFolder);
    // 1 when every volume has room; 0 when at least one has not, with message set.
    // The message is left as it was otherwise.
    int CheckFreeSpace(Base::String& message);

protected:
    ~CDiskSpaceEstimator() override = default;

    // One line per volume of fileSystem that is too small, sorted.
    Base::SmartPtr<Base::List<Base::String>> GetShortDrives(IFileSystem* fileSystem,
                                                            Base::SmartPtr<VolumeBytes> drives);
    // The computer's name and the lines, each indented and ended with CR LF; empty
    // for no lines.
    Base::String FormatComputerSection(Base::String computerName, Base::SmartPtr<Base::List<Base::String>> lines);

private:
    // The mount point holding path on fileSystem's PC; null when its drives cannot be read.
    Base::String GetVolume(IFileSystem* fileSystem, const Base::String& path);
    // The name the sums use for the volume that path lands on: its drive, or for a
    // volume that is not among the drives, the first destination counted on it.
    Base::String GetVolumeKey(IFileSystem* fileSystem, const Base::String& path);
    // Label and size of the volume that path (or its nearest existing folder) is on;
    // null when the file system cannot say.
    Base::String VolumeIdentity(IFileSystem* fileSystem, const Base::String& path);
    static std::u16string KeyOf(IFileSystem* fileSystem, const Base::String& text);

    Base::SmartPtr<Base::Dictionary<IFileSystem*, Base::SmartPtr<VolumeBytes>>> neededBytes;
    // The file systems in the order they were first counted, so that the message
    // lists the computers in a stable order.
    Base::SmartPtr<Base::List<IFileSystem*>> fileSystems;
    // Each file system's drive roots, read once.
    Base::SmartPtr<Base::Dictionary<IFileSystem*, Base::SmartPtr<Base::List<Base::String>>>> volumeRoots;
    // Per file system and path, read once: the volume's key, its identity, and the
    // key of each volume that is not a drive, by identity.
    std::map<std::u16string, std::u16string> volumeKeys;
    std::map<std::u16string, std::u16string> identities;
    std::map<std::u16string, std::u16string> namedVolumes;
};

} // namespace ZelvioLib
