#pragma once
#include "base/WinTypes.h"

#include <string>

namespace ZelvioLib {

// The folders through which the running system shows itself: /proc, /sys, /dev and
// /run (with /dev/shm and the user's runtime folder). A peer never sees them, on any
// call: a path in them reads as missing. Drives mounted below them (removable disks
// under /run/media) stay visible.
class CSystemInterfacePaths {
public:
    CSystemInterfacePaths() = delete;

    // 0 for a path outside them; else the error of a missing path: ERROR_FILE_NOT_FOUND
    // for one of the folders themselves, ERROR_PATH_NOT_FOUND below them. `path` is
    // absolute, as CLocalPath::Parse gives it.
    static DWORD Check(const std::string& path);
};

} // namespace ZelvioLib
