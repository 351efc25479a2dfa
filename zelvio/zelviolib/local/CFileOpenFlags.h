#pragma once
#include "base/WinTypes.h"

namespace ZelvioLib {

// How a CreateFile_ request opens a file on Linux: the access rights become
// O_RDONLY, O_WRONLY or O_RDWR, and the creation disposition becomes O_CREAT,
// O_EXCL and O_TRUNC as the Windows dispositions mean them:
//   CREATE_NEW         create, fail when it exists    O_CREAT | O_EXCL
//   CREATE_ALWAYS      create or empty the existing   O_CREAT | O_TRUNC
//   OPEN_EXISTING      open, fail when missing        -
//   OPEN_ALWAYS        open or create                 O_CREAT
//   TRUNCATE_EXISTING  empty the existing one         O_TRUNC (needs write access)
class CFileOpenFlags {
public:
    // Fails (false) for an unknown disposition and for TRUNCATE_EXISTING without
    // write access, which Windows refuses as an invalid parameter.
    static bool Translate(DWORD desiredAccess, DWORD creationDisposition, CFileOpenFlags& out);

    int openFlags = 0;      // access mode and creation flags, without the safety flags
    bool canRead = false;
    bool canWrite = false;
    bool mayCreate = false; // the disposition creates a missing file
    bool replaces = false;  // the disposition empties an existing file
};

} // namespace ZelvioLib
