#include "zelviolib/local/CRemovalPolicy.h"

#include "zelviolib/local/CUnfinishedFiles.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ZelvioLib {

bool CRemovalPolicy::IsProgramCopy(std::string_view name) { return !CStagingNames::MarkOf(name).empty(); }

bool CRemovalPolicy::HoldsWhileWritten(DWORD creationDisposition, std::string_view name) {
    return creationDisposition == CREATE_ALWAYS && IsProgramCopy(name);
}

std::string CRemovalPolicy::JournalMark(std::string_view name) { return CStagingNames::MarkOf(name); }

bool CRemovalPolicy::Hold(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool CRemovalPolicy::IsAbandonedCandidate(std::string_view name, const std::set<std::string>& marks) {
    const std::string mark = CStagingNames::MarkOf(name);
    return !mark.empty() && marks.count(mark) != 0;
}

namespace {

// fd is an entry of the kind isKind, of this user, born no earlier than begun, and
// nobody holds it (the hold is taken).
bool IsAbandonedEntry(int fd, long long begun, bool (*isKind)(mode_t)) {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_BTIME, &status) != 0)
        return false;
    if (!isKind(status.stx_mode) || status.stx_uid != ::geteuid())
        return false;
    // Made before the journal was begun, it is no copy of that process. Without a
    // birth time there is no telling.
    const long long born = static_cast<long long>(status.stx_btime.tv_sec) * 1000000000LL + status.stx_btime.tv_nsec;
    if ((status.stx_mask & STATX_BTIME) == 0 || born < begun)
        return false;
    return CRemovalPolicy::Hold(fd);
}

} // namespace

bool CRemovalPolicy::IsAbandoned(int fd, long long begun) {
    return IsAbandonedEntry(fd, begun, [](mode_t mode) { return S_ISREG(mode); });
}

bool CRemovalPolicy::IsAbandonedFolder(int fd, long long begun) {
    return IsAbandonedEntry(fd, begun, [](mode_t mode) { return S_ISDIR(mode); });
}

bool CRemovalPolicy::RecordsUnfinished(DWORD creationDisposition, std::string_view name) {
    return !HoldsWhileWritten(creationDisposition, name);
}

bool CRemovalPolicy::IsAbandonedUnfinished(int fd, long long begun, std::string_view mark) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_nlink != 1)
        return false; // another name for it was made: someone kept it
    char found[64] = {};
    const ssize_t length = ::fgetxattr(fd, CUnfinishedFiles::kMarkAttribute, found, sizeof found);
    if (length < 0 || std::string_view(found, static_cast<std::size_t>(length)) != mark)
        return false;
    return IsAbandoned(fd, begun);
}

long long CRemovalPolicy::ChangeTime(const struct statx& status) {
    return static_cast<long long>(status.stx_ctime.tv_sec) * 1000000000LL + status.stx_ctime.tv_nsec;
}

bool CRemovalPolicy::IsUnchangedSinceWritten(const struct statx& now, const FileIdentity& identity, long long changed) {
    return changed != 0 && (now.stx_mask & STATX_CTIME) != 0 && S_ISREG(now.stx_mode) &&
           FileIdentity::Of(now) == identity && ChangeTime(now) == changed;
}

CRemovalPolicy::JournalKind CRemovalPolicy::JudgeJournal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return JournalKind::NotRegular;
    if (status.st_uid != ::geteuid())
        return JournalKind::NotThisUsers;
    // A sparse file's blocks do not count: its size does.
    if (status.st_size > kMaxJournalBytes)
        return JournalKind::Oversized;
    return JournalKind::Usable;
}

} // namespace ZelvioLib
