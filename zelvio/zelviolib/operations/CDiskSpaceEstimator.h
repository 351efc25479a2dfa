#pragma once
#include "base/Dictionary.h"
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/model/IFileSystem.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    // drives (for the peer's file system, a call to the peer); which volume each
    // destination is on is asked by CheckFreeSpace.
    void AddBytes(std::uint64_t bytes, CFolder* destFolder);
    // 1 when every volume has room; 0 when at least one has not, with message set.
    // The message is left as it was otherwise. First asks the volume of each
    // destination counted, up to `Concurrency` of them at once.
    int CheckFreeSpace(Base::String& message);
    // How many volume questions may be in flight at once (default 1, in the order the
    // destinations were counted): more than one only where the file systems take
    // calls from several threads.
    void set_Concurrency(unsigned value) { concurrency = value < 1 ? 1 : value; }

protected:
    ~CDiskSpaceEstimator() override = default;

    // One line per volume of fileSystem that is too small, sorted.
    Base::SmartPtr<Base::List<Base::String>> GetShortDrives(IFileSystem* fileSystem,
                                                            Base::SmartPtr<VolumeBytes> drives);
    // The computer's name and the lines, each indented and ended with CR LF; empty
    // for no lines.
    Base::String FormatComputerSection(Base::String computerName, Base::SmartPtr<Base::List<Base::String>> lines);

private:
    // A destination folder counted, not yet placed on its volume.
    struct Destination {
        IFileSystem* fileSystem;
        Base::String path;
        Base::String drive; // the mount point among the file system's drives
        std::uint64_t bytes;
    };

    // The mount point holding path on fileSystem's PC; null when its drives cannot be read.
    Base::String GetVolume(IFileSystem* fileSystem, const Base::String& path);
    // Asks the volumes of the destinations counted and adds their bytes to the sums,
    // in the order they were counted.
    void CountPending();
    void Count(IFileSystem* fileSystem, const Base::String& volume, std::uint64_t bytes);
    // The name the sums use for the volume a destination lands on: its drive, or for a
    // volume that is not among the drives, the first destination counted on it.
    Base::String VolumeKey(const Destination& destination);
    // Asks the identity of each volume not asked before, several at once.
    void LearnIdentities(std::vector<std::pair<IFileSystem*, Base::String>> asks);
    // Label and size of the volume that path (or its nearest existing folder) is on, as
    // learnt; null when the file system could not say.
    Base::String Identity(IFileSystem* fileSystem, const Base::String& path) const;
    static std::u16string KeyOf(IFileSystem* fileSystem, const Base::String& text);

    Base::SmartPtr<Base::Dictionary<IFileSystem*, Base::SmartPtr<VolumeBytes>>> neededBytes;
    // The file systems in the order they were first counted, so that the message
    // lists the computers in a stable order.
    Base::SmartPtr<Base::List<IFileSystem*>> fileSystems;
    // Each file system's drive roots, read once.
    Base::SmartPtr<Base::Dictionary<IFileSystem*, Base::SmartPtr<Base::List<Base::String>>>> volumeRoots;
    // The destinations counted since the last check, in the order first counted, and
    // where each is in that list, by file system and path.
    std::vector<Destination> pending;
    std::map<std::u16string, std::size_t> pendingIndex;
    unsigned concurrency = 1;
    // Per file system and path, read once: the volume's identity (empty when it could
    // not be read), and the key of each volume that is not a drive, by identity.
    std::map<std::u16string, std::u16string> identities;
    std::map<std::u16string, std::u16string> namedVolumes;
};

} // namespace ZelvioLib
