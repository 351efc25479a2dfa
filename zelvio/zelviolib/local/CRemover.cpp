/*
 * Removes a file by name only while that name still holds the file the caller wrote. ReadWritten
 * takes the identity and change time from the descriptor, and Remove compares them with what the
 * name holds now: an unchanged file is deleted for good, a changed one goes to the Trash, and a
 * different one is left alone.
 */
#include "zelviolib/local/CRemover.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/CRemovalPolicy.h"
#include "zelviolib/local/CTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

// Links are not followed, so a link put under the name is seen as a link and fails the
// regular-file test in Remove.
bool ReadStatus(int folder, const char* name, int flags, struct statx& status) {
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME, &status) == 0;
}

} // namespace

int CRemover::Trash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                    const std::string& recordedAs) {
    const std::string dataHome = Platform::CUserFolders::DataHome();
    // Without the test an empty data home would give "/Trash", a folder at the root.
    const CTrash trash(dataHome.empty() ? std::string() : dataHome + "/Trash");
    return trash.MoveToTrash(folder, name, path, trashUsable, recordedAs);
}

bool CRemover::ReadWritten(int fd, Written& written) {
    struct statx status {};
    if (!ReadStatus(fd, "", AT_EMPTY_PATH, status))
        return false;
    written.identity = FileIdentity::Of(status);
    written.changed = CRemovalPolicy::ChangeTime(status);
    return true;
}

int CRemover::Remove(int folder, const std::string& name, const std::string& path, const Written& written,
                     Outcome& outcome) {
    // Set first, so that each error return below reports the file as left.
    outcome = Outcome::Left;
    struct statx status {};
    if (!ReadStatus(folder, name.c_str(), 0, status))
        return errno;
    if (!S_ISREG(status.stx_mode) || !(FileIdentity::Of(status) == written.identity))
        return ENOENT;
    // A noted time of 0 proves nothing and never passes, so such a file goes to the Trash.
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
