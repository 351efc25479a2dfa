#include "zelviolib/local/CFileReplacer.h"

#include "zelviolib/local/CFileMover.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ZelvioLib {

namespace {

int Exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace

int CFileReplacer::Replace(const std::string& from, const std::string& dest, const RemoveOld& removeOld) {
    struct stat replaced {};
    if (::lstat(dest.c_str(), &replaced) != 0)
        return errno == ENOENT ? CFileMover::Rename(from, dest) : errno;
    if (S_ISDIR(replaced.st_mode))
        return EISDIR;
    const int exchanged = Exchange(from, dest);
    if (exchanged == EINVAL || exchanged == ENOSYS || exchanged == EOPNOTSUPP)
        return EOPNOTSUPP;
    if (exchanged == ENOENT) {
        // The replaced file went meanwhile (the source was just seen at from).
        struct stat source {};
        if (::lstat(from.c_str(), &source) == 0)
            return CFileMover::Rename(from, dest);
    }
    if (exchanged != 0)
        return exchanged;
    // The new version stands at the name; the old one lies at from.
    const int removeError = removeOld(from);
    if (removeError != 0)
        Exchange(from, dest);
    return removeError;
}

} // namespace ZelvioLib
