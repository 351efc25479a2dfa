#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <string>

namespace ZelvioLib {

// The freedesktop Trash: a deleted file or folder is moved, whole, into a trash that a
// rename from its folder reaches, with a .trashinfo record of where it came from and
// when, so that desktop trash tools list it and can put it back. The places, in order:
//   1. The home trash (given to the constructor, $XDG_DATA_HOME/Trash), for what lies
//      on its file system; the path recorded is absolute. Where a rename from the
//      entry's folder reaches it (the same mount), it is the entry's only trash, made
//      when missing.
//   2. For what the home trash does not reach, the top of the entry's own mount (its
//      mount point in the mount table), then the top of the entry's region of its file
//      system (the highest folder above the entry on its device and its mount), where
//      the two differ: $topdir/.Trash/$uid when $topdir/.Trash is a real folder with
//      the sticky bit, else $topdir/.Trash-$uid, made when missing; the path recorded
//      is the one below $topdir. A top on another device or mount than the entry's
//      folder is passed over.
// A place is never chosen by the device number alone: one whose rename answers EXDEV
// (another mount of the same file system, a folder of an overlay's lower layer) is
// passed over for the next, its record removed. A trash folder and its files/ and
// info/ are this user's folders, never links, and are used through descriptors opened
// on them: a link or a folder a stranger put in a top's place is never followed nor
// used. Nothing is ever copied: an entry that no trash takes by a rename is not
// trashed. A folder that holds a trash (the home folder, ~/.local, a trash folder
// itself), or an entry inside a trash, is never moved into it, whatever mount it is
// reached through. The record is written first and the entry then moved, the record
// held (locked) by its call from its making until the move has ended; a record an
// ended process left without its entry is taken by the next move of an entry recorded
// under that same path, never by another, and never one a live call holds. A move that
// fails removes only the record its call made. Paths are the file system's bytes.
class CTrash {
public:
    explicit CTrash(std::string homeTrash);

    // Moves the entry at `path` (absolute) into the first trash above that takes it.
    // Returns 0 or an errno value: EACCES for a folder that holds a trash or an entry in
    // one; ENOSPC or EDQUOT where the trash is merely out of room;
    // Platform::kErrnoTrashRefused where the entry's file system has a trash but none
    // that a rename reaches takes it (the home trash only through another mount, a
    // stranger's entry in a top's place, renames that answer EXDEV); else the error of
    // the move. `trashUsable` is false only when no trash can be made or reached at all
    // (a volume that is read-only or whose top the user may not write, no home trash on
    // its file system; or the home trash's place taken by a file), the one case in which
    // deleting for good may take the trash's place.
    // recordedAs, when given, is the path (on the same volume, in any folder) the Trash
    // records and names the entry by: a replaced version that was moved aside to make
    // room for its replacement, in its own folder or in that of the file replacing it,
    // is kept as what it was and where it was.
    int MoveToTrash(const std::string& path, bool& trashUsable, const std::string& recordedAs = std::string()) const;
    // The same for the entry `name` in the open folder `folder`, which `path` names: the
    // entry moved is the one in that folder, whatever `path` leads to by now; `path`
    // chooses the trash and is what the trash records unless recordedAs is given.
    // `deposited`, when given, receives where the entry now lies (the trash's files/ and
    // the name it was given there).
    int MoveToTrash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                    const std::string& recordedAs = std::string(), std::string* deposited = nullptr) const;
    // What tells a file in a trash as the very one MoveToTrash put there: where its
    // volume keeps lasting numbers, its number and birth; on every volume its size and
    // last-write time as it went in, and the trash's own record of it (the original path
    // as recorded and the deletion date), which a file trashed later under the same name
    // (the trash emptied meanwhile) does not share.
    struct Trashed {
        std::string deposited; // where it lies: <trash>/files/<name>
        FileIdentity identity;
        bool regular = false;
        long long size = -1;    // -1: not known
        long long modified = 0; // ns since 1970
        long long changed = 0;  // ns since 1970; 0: not known (a record of an earlier version)
        std::string recordedPath; // the record's Path= value, as written
        std::string deletionDate; // the record's DeletionDate= value
    };
    // What the trash holds at `deposited` now: 0, or the errno value with which its
    // entry cannot be read (a record that cannot be read leaves its fields empty).
    static int Describe(const std::string& deposited, Trashed& trashed);
    // Takes the entry `trashed` names out of its trash again, to the name `name` of the
    // open folder `folder` (never replacing what is there: EEXIST), while it is still
    // that very file: a regular file of the size and last-write time recorded, with the
    // trash's record of it (its Path and DeletionDate) as recorded, and, where `numbers`
    // says the volume kept its numbers, its number, birth and change time (where known). A file with nothing
    // recorded to tell it by is taken only by its number, where the volume keeps numbers,
    // never elsewhere. Its record goes with it. 0; ENOENT when the trash holds nothing at
    // that place now; ESTALE when what it holds there is not that very file (changed
    // since, or another file trashed under that name); EPERM where nothing recorded can
    // tell; or the errno value of the move.
    enum class Numbers { Kept, Lost };
    // Whether the trash still holds that very file where it took it, as TakeOut judges it:
    // 0, or the error TakeOut would give for it.
    static int Holds(const Trashed& trashed, Numbers numbers);
    static int TakeOut(const Trashed& trashed, Numbers numbers, int folder, const std::string& name);

    const std::string& get_HomeTrash() const { return homeTrash_; }

private:
    std::string homeTrash_;
};

} // namespace ZelvioLib
