#include "zelviolib/local/records/CRemover.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

bool ReadStatus(int folder, const char* name, int flags, struct statx& status) {
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME, &status) == 0;
}

} // namespace

int CRemover::Trash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                    const std::string& recordedAs) {
    const std::string dataHome = Platform::CUserFolders::DataHome();
    const CTrash trash(dataHome.empty() ? std::string() : dataHome + "/Trash");
    return trash.MoveToTrash(folder, name, path, trashUsable, recordedAs);
}

bool CRemover::MayDeleteInstead(int trashError, bool trashUsable, int folder, const std::string& name) {
    // Only a volume without a trash deletes for good: a trash that refused the entry
    // (a folder holding the trash, an entry it cannot take) fails the removal, and one
    // that is only out of room is no reason to destroy what the user may want back. An
    // empty file holds nothing to want back.
    if (!trashUsable)
        return true;
    if (trashError != ENOSPC && trashError != EDQUOT)
        return false;
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           status.st_size == 0;
}

int CRemover::TrashOrDelete(int folder, const std::string& name, const std::string& path,
                            const std::string& recordedAs) {
    bool trashUsable = true;
    const int trashError = Trash(folder, name, path, trashUsable, recordedAs);
    if (trashError == 0 || !MayDeleteInstead(trashError, trashUsable, folder, name))
        return trashError;
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

bool CRemover::ReadWritten(int fd, Written& written) {
    struct statx status {};
    if (!ReadStatus(fd, "", AT_EMPTY_PATH, status))
        return false;
    written.identity = FileIdentity::Of(status);
    written.changed = CRemovalPolicy::ChangeTime(status);
    return true;
}

int CRemover::DeleteIfUnchanged(int folder, const std::string& name, const Written& written) {
    struct statx status {};
    if (!ReadStatus(folder, name.c_str(), 0, status))
        return errno;
    if (!S_ISREG(status.stx_mode) || !(FileIdentity::Of(status) == written.identity))
        return ENOENT;
    if (!CRemovalPolicy::IsUnchangedSinceWritten(status, written.identity, written.changed))
        return EBUSY;
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

int CRemover::Remove(int folder, const std::string& name, const std::string& path, const Written& written,
                     Outcome& outcome) {
    outcome = Outcome::Left;
    struct statx status {};
    if (!ReadStatus(folder, name.c_str(), 0, status))
        return errno;
    if (!S_ISREG(status.stx_mode) || !(FileIdentity::Of(status) == written.identity))
        return ENOENT;
    if (CRemovalPolicy::IsUnchangedSinceWritten(status, written.identity, written.changed)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0)
            return errno;
        outcome = Outcome::Deleted;
        return 0;
    }
    bool trashUsable = true;
    if (const int error = Trash(folder, name, path, trashUsable)) {
        Base::CLog::Instance().Write(kLogLevel, u"Left %s, changed since it was written, where it is: %d",
                                     Base::String::FromUtf8(path), error);
        return error;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved %s, changed since it was written, to the Trash",
                                 Base::String::FromUtf8(path));
    outcome = Outcome::Trashed;
    return 0;
}

} // namespace ZelvioLib
