#pragma once
// The program folder a run works on, opened once. The folder's lock, the recovery of
// an earlier run and the installation all act relative to that descriptor, never by
// the folder's path again, so that a folder renamed away or swapped for a link after
// it was judged cannot redirect them.
#include "updater/UniqueFd.h"

#include <string>

namespace Updater {

class CProgramFolder {
public:
    // The folder the running program file lies in. path gets that folder as the kernel
    // resolves it (no link in it); the folder is opened without following a link at
    // its end and taken only when the program file this process runs from lies in what
    // was opened (same device and inode), whatever its path leads to by then. Invalid,
    // with why, otherwise.
    static CUniqueFd OpenOwn(std::string& path, std::string& why);
    // A folder as the caller of its own run names it (trailing blanks and slashes
    // ignored). Invalid, with why, when it cannot be opened as a folder.
    static CUniqueFd Open(const std::string& path, std::string& why);
    // path as the kernel resolves it; empty when it does not exist.
    static std::string Resolved(const std::string& path);
};

} // namespace Updater
