#pragma once
#include "base/WinTypes.h"

#include <cstdint>
#include <string_view>

namespace ZelvioLib {

// The mapping between Linux file kinds and permissions and the Windows attribute
// word: folder 0x10, read-only 0x01 (the owner may not write), hidden 0x02 (a
// leading dot), archive 0x20 (a file), reparse point 0x400 (a symbolic link), and
// the rwxrwxrwx bits in the FILE_MODE_* bits (FileSystemDefs.h).
//
// Only files, folders and symbolic links have attributes. FIFOs, sockets and
// devices are never listed nor opened, so they get none.
class CFileAttributes {
public:
    CFileAttributes() = delete;

    // True for the kinds the file system shows: files, folders, symbolic links.
    static bool IsShownKind(std::uint32_t mode);
    // The attributes of an entry with this lstat mode and this name (its last path
    // component, as bytes); 0xFFFFFFFF for a kind that is not shown.
    static DWORD FromMode(std::uint32_t mode, std::string_view name);

    // True when the word carries permission bits.
    static bool CarriesMode(DWORD attributes);
    // The permission bits carried by the word (0 when it carries none).
    static std::uint32_t CarriedMode(DWORD attributes);
    // The bits of the word that restore an entry's permissions (the permission bits
    // and read-only), for SetFileAttributes_ or CreateFile_; 0 when it carries none.
    static DWORD CarriedAttributes(DWORD attributes);
    // The permission bits an entry with `currentMode` gets from SetFileAttributes_:
    // the carried bits when there are any (never set-user-id, set-group-id or sticky,
    // which do not travel), else the current ones; then the read-only bit takes the
    // write bits away, or its absence gives the owner back the write bit.
    static std::uint32_t ApplyToMode(DWORD attributes, std::uint32_t currentMode);
    // The permission bits of a file created with these attributes: the carried bits
    // when there are any, else rw-rw-rw- (to be narrowed by the umask), both under
    // the read-only bit as in ApplyToMode.
    static std::uint32_t CreationMode(DWORD attributes);

    // The attributes a folder made from one carrying `attributes` has while it is
    // filled: the carried bits with the owner's rwx added, so that its owner can fill
    // it (a read-only folder too) while the others never get more than the source
    // gives them; 0 when it carries none.
    static DWORD FillingAttributes(DWORD attributes);
    // Whether a folder with `made`'s bits is one made from a folder with `source`'s and
    // left with its FillingAttributes (its copy was cut short before it took the
    // source's): the two differ, and only by owner bits the source lacks.
    static bool IsLeftFilling(DWORD made, DWORD source);
    // The attributes a copy of a file carrying `attributes` is written with through
    // several handles, until it takes the carried ones: read and write for the owner
    // alone, so that no further writing handle is refused and nobody else reads it half
    // written, whatever folder it lies in; 0 when it carries none (the copy keeps the
    // bits it is made with, as any copy of such a file does).
    static DWORD WritingAttributes(DWORD attributes);
};

} // namespace ZelvioLib
