/*
 * Turns a Windows access mask and creation disposition into open flags and four booleans in one
 * pass, access first because the TRUNCATE_EXISTING case depends on it.
 */
#include "zelviolib/local/CFileOpenFlags.h"

#include "zelviolib/model/FileSystemDefs.h"

#include <fcntl.h>

namespace ZelvioLib {

bool CFileOpenFlags::Translate(DWORD desiredAccess, DWORD creationDisposition, CFileOpenFlags& out) {
    // Clears what an earlier call left; after a false return openFlags is still 0, which equals
    // O_RDONLY, so only the result tells failure.
    out = CFileOpenFlags();
    out.canRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    out.canWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    // A mask with neither right, such as 0, also gives O_RDONLY, but canRead stays false.
    int flags = out.canWrite ? (out.canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        out.mayCreate = true;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        out.mayCreate = out.replaces = true;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        out.mayCreate = true;
        break;
    case TRUNCATE_EXISTING:
        if (!out.canWrite)
            return false;
        flags |= O_TRUNC;
        out.replaces = true;
        break;
    default:
        return false;
    }
    out.openFlags = flags;
    return true;
}

} // namespace ZelvioLib
