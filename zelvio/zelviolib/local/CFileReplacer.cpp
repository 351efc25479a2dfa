#include "zelviolib/local/CFileReplacer.h"

#include "zelviolib/local/CFileMover.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ZelvioLib {

namespace {

int Exchange(int fromFolder, const std::string& from, int destFolder, const std::string& dest) {
    return ::renameat2(fromFolder, from.c_str(), destFolder, dest.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

} // namespace

int CFileReplacer::Replace(int fromFolder, const std::string& from, int destFolder, const std::string& dest,
                           const RemoveOld& removeOld) {
    struct stat replaced {};
    if (::fstatat(destFolder, dest.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? CFileMover::Rename(fromFolder, from, destFolder, dest) : errno;
    if (S_ISDIR(replaced.st_mode))
        return EISDIR;
    const int exchanged = Exchange(fromFolder, from, destFolder, dest);
    if (exchanged == EINVAL || exchanged == ENOSYS || exchanged == EOPNOTSUPP)
        return EOPNOTSUPP;
    if (exchanged == ENOENT) {
        // The replaced file went meanwhile (the source was just seen at from).
        struct stat source {};
        if (::fstatat(fromFolder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0)
            return CFileMover::Rename(fromFolder, from, destFolder, dest);
    }
    if (exchanged != 0)
        return exchanged;
    // The new version stands at the name; the old one lies at from.
    const int removeError = removeOld(fromFolder, from);
    if (removeError != 0)
        Exchange(fromFolder, from, destFolder, dest);
    return removeError;
}

} // namespace ZelvioLib
