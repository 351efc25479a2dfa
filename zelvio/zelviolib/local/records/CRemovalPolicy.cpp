#include "zelviolib/local/records/CRemovalPolicy.h"

#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

long long Nanoseconds(const struct statx_timestamp& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// Where the volume keeps no birth times, what becomes of an empty file that the ended
// process's record does not name itself.
enum class EmptyUnrecorded { Keep, Trash };

// What becomes of the entry fd of the kind isKind: of this user, born no earlier than
// begun, or one of `recorded` (or an empty file, as `empty` says) where the volume
// keeps no birth times, and held by nobody (the hold is taken). Where its numbers are
// lost, a file without a birth time can only be trashed.
CRemovalPolicy::Verdict JudgeEntry(int fd, long long begun, const CRemovalPolicy::RecordedCopies& recorded,
                                   bool (*isKind)(mode_t), EmptyUnrecorded empty = EmptyUnrecorded::Keep,
                                   CRemovalPolicy::Numbers numbers = CRemovalPolicy::Numbers::Kept) {
    using Verdict = CRemovalPolicy::Verdict;
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_CTIME, &status) != 0)
        return Verdict::Keep;
    if (!isKind(status.stx_mode) || status.stx_uid != ::geteuid())
        return Verdict::Keep;
    Verdict verdict = Verdict::Keep;
    if ((status.stx_mask & STATX_BTIME) != 0) {
        // Made before the record was begun, it is no copy of that process.
        if (Nanoseconds(status.stx_btime) >= begun)
            verdict = Verdict::Delete;
    } else if (numbers == CRemovalPolicy::Numbers::Lost) {
        if (S_ISREG(status.stx_mode))
            verdict = Verdict::Trash;
    } else {
        // No birth time: only the identity recorded when the copy was made tells.
        const auto found = recorded.find({makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino});
        if (found != recorded.end())
            verdict = Verdict::Delete;
        // Made under its name, a copy is empty until it is recorded: a process that
        // ended in between left it so. Nothing tells it from an empty file someone
        // else gave that name, so it goes where either can be had back.
        else if (empty == EmptyUnrecorded::Trash && S_ISREG(status.stx_mode) && status.stx_size == 0)
            verdict = Verdict::Trash;
    }
    return verdict != Verdict::Keep && CRemovalPolicy::Hold(fd) ? verdict : Verdict::Keep;
}

// Whether the entry fd is one of `recorded` with the change time recorded for it.
bool IsUnchangedSinceRecorded(int fd, const CRemovalPolicy::RecordedCopies& recorded) {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_CTIME, &status) != 0 || (status.stx_mask & STATX_CTIME) == 0)
        return false;
    const auto found = recorded.find({makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino});
    return found != recorded.end() && found->second != 0 && found->second == Nanoseconds(status.stx_ctime);
}

bool IsRegular(mode_t mode) { return S_ISREG(mode); }
bool IsFolder(mode_t mode) { return S_ISDIR(mode); }

} // namespace

bool CRemovalPolicy::IsAbandoned(int fd, long long begun) {
    return JudgeEntry(fd, begun, RecordedCopies(), IsRegular) == Verdict::Delete;
}

CRemovalPolicy::Verdict CRemovalPolicy::JudgeAbandoned(int fd, long long begun, const RecordedCopies& recorded,
                                                       Numbers numbers) {
    return JudgeEntry(fd, begun, recorded, IsRegular, EmptyUnrecorded::Trash, numbers);
}

bool CRemovalPolicy::IsAbandonedFolder(int fd, long long begun) {
    return JudgeEntry(fd, begun, RecordedCopies(), IsFolder) == Verdict::Delete;
}

bool CRemovalPolicy::RecordsUnfinished(DWORD creationDisposition, std::string_view name) {
    return !HoldsWhileWritten(creationDisposition, name);
}

namespace {

// The unfinished file's mark read from fd into `found` (its length), or -1 with the
// errno: ENODATA where it bears none, ERANGE where it bears a longer one than any mark.
ssize_t ReadMark(int fd, char (&found)[64]) {
    return ::fgetxattr(fd, CUnfinishedFiles::kMarkAttribute, found, sizeof found);
}

// Whether the errno of a read of a file or its mark says it could not be read (a
// failing disk, no permission), rather than what the file is.
bool Unreadable(int error) { return error != ENODATA && error != ERANGE && !CRemovalPolicy::LacksAttributes(error); }

} // namespace

bool CRemovalPolicy::IsAbandonedUnfinished(int fd, long long begun, std::string_view mark,
                                           const RecordedCopies& recorded, int& unreadable) {
    unreadable = 0;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return unreadable = errno, false;
    if (status.st_nlink != 1)
        return false; // another name for it was made: someone kept it
    char found[64] = {};
    const ssize_t length = ReadMark(fd, found);
    if (length < 0 && Unreadable(errno))
        return unreadable = errno, false;
    if (length < 0 ? !LacksAttributes(errno) || !IsUnchangedSinceRecorded(fd, recorded)
                   : std::string_view(found, static_cast<std::size_t>(length)) != mark)
        return false;
    return JudgeEntry(fd, begun, recorded, IsRegular) != Verdict::Keep;
}

bool CRemovalPolicy::IsUnconfirmedUnfinished(int fd, std::string_view mark, long long changed, long long made,
                                             long long unit, int& unreadable) {
    unreadable = 0;
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_NLINK | STATX_CTIME, &status) != 0)
        return unreadable = errno, false;
    if (!S_ISREG(status.stx_mode) || status.stx_uid != ::geteuid() || status.stx_nlink != 1)
        return false;
    char found[64] = {};
    const ssize_t length = ReadMark(fd, found);
    if (length < 0 && Unreadable(errno))
        return unreadable = errno, false;
    if (length >= 0) {
        if (std::string_view(found, static_cast<std::size_t>(length)) != mark)
            return false;
    } else {
        // Cut before its first recorded write, the file was last changed by its making.
        const long long last = changed != 0 ? changed : made;
        const long long now = Nanoseconds(status.stx_ctime);
        const long long from = (made != 0 ? std::min(made, last) : last) - unit;
        if (!LacksAttributes(errno) || last == 0 || now < from || now >= last + unit)
            return false;
    }
    return Hold(fd);
}

bool CRemovalPolicy::IsUnconfirmedCopy(int fd, long long made, long long changed, long long unit, int& unreadable) {
    unreadable = 0;
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_NLINK | STATX_CTIME, &status) != 0)
        return unreadable = errno, false;
    if (!S_ISREG(status.stx_mode) || status.stx_uid != ::geteuid() || status.stx_nlink != 1 || changed == 0)
        return false;
    const long long now = Nanoseconds(status.stx_ctime);
    const long long from = (made != 0 ? std::min(made, changed) : changed) - unit;
    const long long to = std::max(made, changed) + unit;
    return now >= from && now < to && Hold(fd);
}

bool CRemovalPolicy::IsAbandonedAnnounced(int fd, long long announced, int& unreadable) {
    unreadable = 0;
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_UID | STATX_NLINK | STATX_SIZE | STATX_BTIME | STATX_CTIME,
                &status) != 0)
        return unreadable = errno, false;
    if (!S_ISREG(status.stx_mode) || status.stx_uid != ::geteuid() || status.stx_nlink != 1 || status.stx_size != 0)
        return false;
    const long long made =
        Nanoseconds((status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime);
    const long long unit = CVolumeClocks::UnitOf(fd, made);
    return made >= announced - unit && made < announced + unit + kMakingWindow && Hold(fd);
}

bool CRemovalPolicy::LacksAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

long long CRemovalPolicy::LaterProof(long long changed) { return changed % 1000000000LL != 0 ? changed : 0; }

CRemovalPolicy::ChangeTimeState CRemovalPolicy::JudgeChangeTime(long long changed, long long unit, long long now,
                                                                 long long& until) {
    if (now >= changed + unit)
        return ChangeTimeState::Settled;
    if (now < changed - unit - kClockLead) {
        until = changed - unit;
        return ChangeTimeState::Ahead;
    }
    until = changed + unit;
    return ChangeTimeState::Pending;
}

long long CRemovalPolicy::ProofOfOwnWrite(int fd, long long changed) {
    // A time whose own grain is coarser than the clock's step proves nothing on any
    // volume: its volume is read only for the others, once.
    if (CVolumeClocks::GrainOf(changed) > CVolumeClocks::Tick())
        return 0;
    const CVolumeClocks::Volume volume = CVolumeClocks::VolumeOf(fd);
    return CVolumeClocks::KernelStampsOn(volume) && CVolumeClocks::UnitOn(volume, changed) <= CVolumeClocks::Tick()
               ? changed
               : 0;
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
