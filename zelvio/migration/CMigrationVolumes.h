#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"

#include <string_view>

namespace ZelvioLib {

class IFileSystem;

// Where a path lies on one PC: the volume (the mount point of the drive that holds
// it) and the path below that volume. Drive mapping and the drive tasks' child folders
// go through here, with the volumes of the PC that owns the path: its file system's
// drives, so that the same rules hold on this PC and on the connected one; so do the
// checks that keep the whole drive, or a folder variable a PC does not define, from
// being copied as a folder.
//
// No state; any thread.
class CMigrationVolumes {
public:
    CMigrationVolumes() = delete;

    struct Location {
        Base::String volume; // the mount point; null when the path is not absolute
        Base::String below;  // the path below it without a leading '/'; empty for the volume itself
    };

    // The mount points of every drive of fileSystem's PC, "/" always among them (for
    // the connected PC, one call to it).
    static Base::SmartPtr<Base::List<Base::String>> GetVolumes(IFileSystem* fileSystem);
    // The volume among `volumes` that holds path (longest match on whole components)
    // and the rest of the path.
    static Location Locate(const Base::List<Base::String>& volumes, const Base::String& path);
    // A mount point as the drive lists give them: an absolute path without a trailing
    // '/' ("/" itself excepted) and without empty, "." or ".." components.
    static bool IsDriveName(const char16_t* text);
    // A folder the migration can work with: an absolute path with no folder variable
    // left in it ("%NAME%"), so that a variable a PC does not define never turns into a
    // folder named after it; a '%' in a folder's own name ("Down 100%") is no variable.
    static bool IsFolderPath(const char16_t* text);
    // Whether text holds a folder variable left unexpanded: '%', a name of letters,
    // digits and underscores that does not begin with a digit, '%'.
    static bool HoldsFolderVariable(std::u16string_view text);
    // The root of a PC's file system, "/", however it is written ("//", "/.",
    // "/home/.."): the whole drive, which is never copied as a folder. Any other mount
    // point (a user's Documents on a disk of its own) is a folder like the rest. Judged
    // on the text alone.
    static bool IsWholeDrive(const char16_t* text);
};

} // namespace ZelvioLib
