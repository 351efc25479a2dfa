#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

namespace ZelvioLib {

class IFileSystem;

// One side of a sync item: its folder text ("%CSIDL_MYDOCUMENTS%", "/data/photos")
// expanded on the PC that holds the folder, and whether that folder may be
// synchronised. A folder variable that PC does not define, a result that is not an
// absolute path or still holds a '%' (never a relative or literal path), the home
// itself and everything the sync-folder check refuses are not. No state; any thread.
class CSyncItemFolder {
public:
    CSyncItemFolder() = delete;

    // The expanded folder in path (null when it did not expand to an absolute path).
    // 0 when the folder may be synchronised; otherwise why not, as a Win32 code:
    // ERROR_DIRECTORY (no usable path), ERROR_PATH_NOT_FOUND (no such folder) or
    // ERROR_ACCESS_DENIED (a folder that is not synchronised). For the peer's file
    // system each step is a call to the peer, which throws IOException when it
    // fails. A null file system throws ArgumentNullException "Argument fileSystem is
    // NULL".
    static DWORD Resolve(IFileSystem* fileSystem, const char16_t* folderText, Base::String& path);
};

} // namespace ZelvioLib
