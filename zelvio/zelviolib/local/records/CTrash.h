#pragma once
#include "platform/VolumeLocator.h"

#include <string>

namespace ZelvioLib {

// The freedesktop Trash: a deleted file or folder is moved, whole, into the trash
// of its own volume, with a .trashinfo record of where it came from and when, so
// that desktop trash tools list it and can put it back.
//   - The home trash (given to the constructor, $XDG_DATA_HOME/Trash) takes what
//     lies on the same volume as the home trash.
//   - Anything else goes to its volume's $topdir/.Trash/$uid, when $topdir/.Trash
//     is a real folder with the sticky bit, else to $topdir/.Trash-$uid.
// Nothing is ever copied: an entry that cannot be renamed into a trash on its own
// volume is not trashed. A folder that holds a trash (the home folder, ~/.local, a
// trash folder itself) is never moved into it. The record is written first and the
// entry then moved, the record held (locked) by its call from its making until the move
// has ended; a record an ended process left without its entry is taken by the next
// move of an entry recorded under that same path, never by another, and never one a
// live call holds. A move that fails removes only the record its call made. Paths are
// the file system's bytes.
class CTrash {
public:
    explicit CTrash(std::string homeTrash);

    // Moves the entry at `path` (absolute) into the trash of the volume that holds it
    // (any mount: a tmpfs has a trash of its own). Returns 0 or an errno value:
    // EACCES for a folder that holds a trash. `trashUsable` is false only when the
    // volume has no trash that can be made or reached, the one case in which deleting
    // for good may take the trash's place.
    // recordedAs, when given, is the path (on the same volume, in any folder) the Trash
    // records and names the entry by: a replaced version that was moved aside to make
    // room for its replacement, in its own folder or in that of the file replacing it,
    // is kept as what it was and where it was.
    int MoveToTrash(const std::string& path, bool& trashUsable, const std::string& recordedAs = std::string()) const;
    // The same for the entry `name` in the open folder `folder`, which `path` names: the
    // entry moved is the one in that folder, whatever `path` leads to by now; `path`
    // chooses the trash and is what the trash records unless recordedAs is given.
    int MoveToTrash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                    const std::string& recordedAs = std::string()) const;

    const std::string& get_HomeTrash() const { return homeTrash_; }

private:
    struct Target {
        std::string folder;   // the trash folder, with files/ and info/ inside
        bool relative = false; // records the path below the volume root, not the absolute one
    };

    // The path below the volume root that a volume's trash records: the entry's own,
    // or that of recordedAs when given.
    static std::string RecordedBelow(const Platform::VolumePath& volume, const std::string& recordedAs);
    int FindTrash(unsigned long long device, const std::string& volumeRoot, Target& target) const;
    // Moves the entry `name` of `folder` into the trash as `baseName` (or a free variant
    // of it), with `recorded` as its original path.
    static int Deposit(int folder, const std::string& name, const std::string& recorded, const std::string& baseName,
                       const Target& target);

    std::string homeTrash_;
};

} // namespace ZelvioLib
