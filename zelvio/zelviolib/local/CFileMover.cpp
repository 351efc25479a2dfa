#include "zelviolib/local/CFileMover.h"

#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/CStagingJournal.h"
#include "zelviolib/local/CUniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

int CopyContents(int source, int dest) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        std::size_t n = 0;
        if (const int error = CPosixIo::ReadFull(source, buffer.data(), buffer.size(), n))
            return error;
        if (n == 0)
            return 0;
        if (const int error = CPosixIo::WriteAll(dest, buffer.data(), n))
            return error;
    }
}

// Copies the open source into a new temporary file beside `to` and returns the
// temporary file's path in `temporary` (empty when none was made).
int CopyToTemporary(int source, const struct stat& status, const std::string& to, std::string& temporary) {
    std::string pattern = CLocalPath::Join(CLocalPath::Parent(to), CStagingNames::MoveTemplate());
    const int dest = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (dest < 0)
        return errno;
    temporary = pattern;
    CUniqueFd guard(dest);
    CStagingJournal::Instance().Hold(dest, pattern);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    int error = CopyContents(source, dest);
    if (error == 0 && ::fchmod(dest, status.st_mode & 0777) != 0)
        error = errno;
    if (error == 0 && ::futimens(dest, times) != 0)
        error = errno;
    if (error == 0 && ::fsync(dest) != 0)
        error = errno;
    const int closeError = guard.Close();
    return error != 0 ? error : closeError;
}

} // namespace

const CFileMover::RenameCalls& CFileMover::SystemCalls() {
    static const RenameCalls calls {
        [](const char* from, const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
        [](const char* from, const char* to) { return ::link(from, to); },
        [](const char* path) { return ::unlink(path); },
        [](const char* from, const char* to) { return ::rename(from, to); },
    };
    return calls;
}

int CFileMover::Rename(const std::string& from, const std::string& to, const RenameCalls& calls) {
    if (calls.renameNoReplace(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // The volume does not know RENAME_NOREPLACE (EINVAL for a folder can also mean a
    // move into itself, so folders keep the error).
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return error;
    if (calls.link(from.c_str(), to.c_str()) == 0) {
        if (calls.unlink(from.c_str()) != 0) {
            const int unlinkError = errno;
            calls.unlink(to.c_str());
            return unlinkError;
        }
        return 0;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS)
        return linkError;
    // No hard links either (CIFS without unix extensions, many FUSE volumes): the name
    // is checked to be free and the file renamed. Between the check and the rename
    // another process could still create the name, and the rename would replace it;
    // on such a volume that race cannot be closed.
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return calls.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CFileMover::MoveAcrossVolumes(const std::string& from, const std::string& to) {
    // Only files move this way; anything else is never opened.
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EXDEV;
    CUniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.IsValid())
        return errno == ELOOP ? EXDEV : errno;
    if (::fstat(source.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EXDEV;
    std::string temporary;
    int error = CopyToTemporary(source.get(), status, to, temporary);
    if (error == 0)
        error = Rename(temporary, to);
    if (error != 0) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return error;
    }
    if (::unlink(from.c_str()) != 0) {
        // The original stays; take the copy back so that the move did nothing.
        error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

} // namespace ZelvioLib
