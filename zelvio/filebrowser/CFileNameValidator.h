#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

// The one check of a name the user types for a file or folder (rename in the list, in
// the tree and in the properties, new folder) and of a name a listing of the other PC
// gave: a name must stay one entry of its folder. Both PCs keep their files on Linux
// file systems, so only what every one of them refuses is refused here; whatever else
// a particular file system refuses, its own error tells when the rename runs.
class CFileNameValidator {
public:
    CFileNameValidator() = delete;

    enum class Verdict {
        Valid,
        Empty,        // null or ""
        Reserved,     // "." or ".."
        BadCharacter, // '/' or NUL
        TooLong,      // longer than NAME_MAX bytes in UTF-8
    };

    // What the refused name was to name: the messages speak of files or of folders.
    enum class ItemKind { File, Folder };

    static Verdict Check(const Base::String& name);
    static bool IsValid(const Base::String& name) { return Check(name) == Verdict::Valid; }
    // The message for a refused name of a file or folder; empty for Valid.
    static Base::String RefusalText(Verdict verdict, ItemKind kind);
    // A name safe to join to a folder path, as a listing may hold it: not empty, not
    // "." or "..", no '/' and no NUL.
    static bool IsEntryName(const Base::String& name);
    // An entry of a listing that a pane shows: an entry name that is not one of the
    // program's own temporary names (which are never shown, hidden files or not).
    static bool IsShownEntry(const Base::String& name);
    // The text for a rename or a new folder that failed with `error` (a Win32 code):
    // a name already taken (80, 183) in the program's own words, else the system's.
    static Base::String ErrorText(DWORD error);
};
