#pragma once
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
// volume is not trashed. Paths are the file system's bytes.
class CTrash {
public:
    explicit CTrash(std::string homeTrash);

    // Moves the entry at `path` (absolute) into the trash; `volumeRoot` is the mount
    // point of the volume that holds it. Returns 0 or an errno value.
    int MoveToTrash(const std::string& path, const std::string& volumeRoot) const;

    const std::string& get_HomeTrash() const { return homeTrash_; }

private:
    struct Target {
        std::string folder;   // the trash folder, with files/ and info/ inside
        std::string pathBase; // what the recorded path is relative to; empty: absolute
    };

    int FindTrash(const std::string& path, unsigned long long device, const std::string& volumeRoot,
                  Target& target) const;
    static int Deposit(const std::string& path, const Target& target);

    std::string homeTrash_;
};

} // namespace ZelvioLib
