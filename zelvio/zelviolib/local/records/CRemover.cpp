#include "zelviolib/local/records/CRemover.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/TreeWalk.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CSaidOnce.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CTrash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

bool ReadStatus(int folder, const char* name, int flags, struct statx& status) {
    return ::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_TYPE | STATX_INO | STATX_BTIME | STATX_CTIME, &status) == 0;
}

// Failed removals of files a process remembers having logged.
constexpr std::size_t kMaxSaidFailures = 65536;

// Whether the failure `what` (errno `error`) to remove the file `written` names, at
// `path`, is to be logged: once per process for each file, place and failure. A copy
// left to take back is tried again at each flush, each start and each due lookup, and
// a volume that turned read-only refuses it the same way each time.
bool FirstFailure(const char* what, const std::string& path, const CRemover::Written& written, int error) {
    static CSaidOnce* const said = new CSaidOnce(kMaxSaidFailures);
    const FileIdentity& file = written.identity;
    return said->First(std::string(what) + " " + std::to_string(error) + " " +
                       CStepRecord::IdentityText(file.device, file.inode, file.birth) + " " + path);
}

// How many times ReadSettled reads a change time that keeps moving before it gives up
// on proving anything with it.
constexpr int kSettleReads = 3;

// Whether the entry read as `status` is the file `written` names, unchanged since, and
// the time proves that still.
bool IsStillAsWritten(const struct statx& status, const CRemover::Written& written) {
    return CRemovalPolicy::IsUnchangedSinceWritten(status, written.identity, written.changed) &&
           (written.provesUntil == LLONG_MAX || CVolumeClocks::Now() < written.provesUntil);
}

// Whether the entry `name` of folder still is the open folder `held`.
bool StillIs(int folder, const std::string& name, int held) {
    struct stat now {}, was {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(held, &was) == 0 &&
           S_ISDIR(now.st_mode) && now.st_dev == was.st_dev && now.st_ino == was.st_ino;
}

// The entries of the tree below held, counted up to a bound: 0, EFBIG when there are
// more, or the errno value of a tree that cannot be read.
int CountEntries(int held, std::int64_t maxEntries, std::int64_t& entries) {
    return Platform::CTreeWalk::Walk(
        held,
        [&](int, const struct stat&, const std::string&, const struct stat&) {
            return ++entries > maxEntries ? EFBIG : 0;
        },
        [](int, const std::string&) { return 0; });
}

// Sees to what a folder being taken back holds, below held (which `path` names), as
// CRemover::TakeBackFolder says; what is left in it is the caller's to see to. Its
// memory grows with the depth of the folders made here only by their names.
class TakeBackWalk {
public:
    TakeBackWalk(const std::string& path, const CRemover::Made& made) : made_(made), path_(path) {}

    void Walk(int held) {
        const int error = Platform::CTreeWalk::Walk(
            held,
            [this](int parent, const struct stat&, const std::string& name, const struct stat&) {
                return Entry(parent, name);
            },
            [this](int parent, const std::string& name) { return Leave(parent, name); });
        const Base::String shown = Base::String::FromUtf8(path_);
        if (trashed_ != 0)
            Base::CLog::Instance().Write(kLogLevel, u"Moved %I64d entries of %s, not the program's own as it wrote "
                                         u"them, to the Trash", trashed_, shown);
        if (left_ != 0)
            Base::CLog::Instance().Write(kLogLevel, u"Left %I64d entries of %s, not the program's own as it wrote "
                                         u"them, where they are: the Trash refused them", left_, shown);
        // What the walk did not reach stays in the folder, which then goes to the Trash.
        if (error == EFBIG)
            Base::CLog::Instance().Write(kLogLevel, u"Stopped taking back the folder %s: too many entries", shown);
        else if (error != 0)
            Base::CLog::Instance().Write(kLogLevel, u"Stopped taking back the folder %s: %s", shown,
                                         Platform::DescribeErrno(error));
    }

private:
    int Entry(int parent, const std::string& name) {
        if (++entries_ > CRemovalPolicy::kMaxStagedFolderEntries)
            return EFBIG;
        struct statx status {};
        if (!ReadStatus(parent, name.c_str(), 0, status))
            return Platform::CTreeWalk::kPassOver; // gone meanwhile
        const FileIdentity identity = FileIdentity::Of(status);
        if (S_ISDIR(status.stx_mode) && made_.folder(identity)) {
            inside_.push_back(name);
            return 0;
        }
        CRemover::Written written;
        if (S_ISREG(status.stx_mode) && made_.file(identity, written) &&
            CRemover::DeleteIfUnchanged(parent, name, written) == 0)
            return Platform::CTreeWalk::kPassOver;
        bool trashUsable = true;
        const int error = CRemover::Trash(parent, name, PathOf(name), trashUsable);
        if (error == 0)
            ++trashed_;
        else if (error != ENOENT)
            ++left_;
        return Platform::CTreeWalk::kPassOver;
    }
    // A folder made here, emptied: removed while its name still holds a folder made here
    // and nothing came into it.
    int Leave(int parent, const std::string& name) {
        inside_.pop_back();
        struct statx status {};
        if (ReadStatus(parent, name.c_str(), 0, status) && S_ISDIR(status.stx_mode) &&
            made_.folder(FileIdentity::Of(status)))
            ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        return 0;
    }
    // The path of the entry `name` of the folder the walk is in.
    std::string PathOf(const std::string& name) const {
        std::string path = path_;
        for (const std::string& folder : inside_)
            path += "/" + folder;
        return path + "/" + name;
    }

    const CRemover::Made& made_;
    const std::string path_;
    std::vector<std::string> inside_; // the names of the folders entered below path_
    std::int64_t entries_ = 0;
    std::int64_t trashed_ = 0;
    std::int64_t left_ = 0;
};

} // namespace

int CRemover::RemoveFolder(int folder, const std::string& name, const std::string& path, int held,
                           std::int64_t maxEntries, std::int64_t& entries) {
    entries = 0;
    const Base::String shown = Base::String::FromUtf8(path);
    if (!StillIs(folder, name, held))
        return ENOENT;
    if (maxEntries > 0)
        if (const int error = CountEntries(held, maxEntries, entries)) {
            Base::CLog::Instance().Write(kLogLevel, u"Left the folder %s: %s", shown,
                                         Base::String(error == EFBIG ? u"too many entries" : u"cannot be read"));
            return error;
        }
    if (const int error = Platform::CFileSystem::EmptyFolder(held)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot empty the folder %s: %s", shown, Platform::DescribeErrno(error));
        return error;
    }
    // Emptied through the descriptor judged; the name goes only while it still holds
    // that folder.
    if (!StillIs(folder, name, held))
        return ENOENT;
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
        const int error = errno;
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the emptied folder %s: %s", shown,
                                     Platform::DescribeErrno(error));
        return error;
    }
    return 0;
}

int CRemover::TakeBackMadeFolder(int folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int CRemover::TakeBackFolder(int folder, const std::string& name, const std::string& path, int held,
                             const Made& made, Outcome& outcome) {
    outcome = Outcome::Left;
    if (!StillIs(folder, name, held))
        return ENOENT;
    TakeBackWalk(path, made).Walk(held);
    if (!StillIs(folder, name, held))
        return ENOENT;
    // The system removes a folder only while it is empty: whatever came into it keeps it.
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) {
        outcome = Outcome::Deleted;
        return 0;
    }
    if (errno != ENOTEMPTY && errno != EEXIST)
        return errno;
    if (!StillIs(folder, name, held))
        return ENOENT;
    bool trashUsable = true;
    if (const int error = Trash(folder, name, path, trashUsable)) {
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Left the folder %s, which holds what was put in it since, where it is: %s",
                                     Base::String::FromUtf8(path), Platform::DescribeErrno(error));
        return error;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved the folder %s, which holds what was put in it since, to the Trash",
                                 Base::String::FromUtf8(path));
    outcome = Outcome::Trashed;
    return 0;
}

int CRemover::Trash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                    const std::string& recordedAs, std::string* deposited) {
    const std::string dataHome = Platform::CUserFolders::DataHome();
    const CTrash trash(dataHome.empty() ? std::string() : dataHome + "/Trash");
    return trash.MoveToTrash(folder, name, path, trashUsable, recordedAs, deposited);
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
                            const std::string& recordedAs, std::string* deposited) {
    bool trashUsable = true;
    const int trashError = Trash(folder, name, path, trashUsable, recordedAs, deposited);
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
    written.provesUntil = LLONG_MAX;
    return true;
}

bool CRemover::ReadSettled(int fd, Written& written) {
    for (int read = 1; read <= kSettleReads; ++read) {
        if (!ReadWritten(fd, written))
            return false;
        // A time the clock is past by any volume's unit (a file nobody wrote of late) is
        // settled without asking its volume.
        const long long now = CVolumeClocks::Now();
        const long long unit = now >= written.changed + CVolumeClocks::CoarsestUnit()
                                   ? CVolumeClocks::CoarsestUnit()
                                   : CVolumeClocks::UnitOf(fd, written.changed);
        long long until = 0;
        switch (CRemovalPolicy::JudgeChangeTime(written.changed, unit, now, until)) {
        case CRemovalPolicy::ChangeTimeState::Settled:
            return true;
        case CRemovalPolicy::ChangeTimeState::Ahead:
            written.provesUntil = until;
            return true;
        case CRemovalPolicy::ChangeTimeState::Pending:
            if (read < kSettleReads)
                CVolumeClocks::SleepUntil(until);
            break;
        }
    }
    written.changed = 0;
    return true;
}

int CRemover::DeleteIfUnchanged(int folder, const std::string& name, const Written& written) {
    struct statx status {};
    if (!ReadStatus(folder, name.c_str(), 0, status))
        return errno;
    if (!S_ISREG(status.stx_mode) || !(FileIdentity::Of(status) == written.identity))
        return ENOENT;
    if (!IsStillAsWritten(status, written))
        return EBUSY;
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

int CRemover::Remove(int folder, const std::string& name, const std::string& path, const Written& written,
                     Outcome& outcome) {
    outcome = Outcome::Left;
    struct statx status {};
    if (!ReadStatus(folder, name.c_str(), 0, status)) {
        const int error = errno;
        if (error != ENOENT && FirstFailure("check", path, written, error))
            Base::CLog::Instance().Write(kLogLevel, u"Cannot check %s before removing it: %s",
                                         Base::String::FromUtf8(path), Platform::DescribeErrno(error));
        return error;
    }
    if (!S_ISREG(status.stx_mode) || !(FileIdentity::Of(status) == written.identity))
        return ENOENT;
    if (IsStillAsWritten(status, written)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0) {
            const int error = errno;
            if (error != ENOENT && FirstFailure("delete", path, written, error))
                Base::CLog::Instance().Write(kLogLevel, u"Cannot delete %s: %s", Base::String::FromUtf8(path),
                                             Platform::DescribeErrno(error));
            return error;
        }
        outcome = Outcome::Deleted;
        return 0;
    }
    bool trashUsable = true;
    if (const int error = Trash(folder, name, path, trashUsable)) {
        if (FirstFailure("trash", path, written, error))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Left %s, not proved unchanged since it was written, where it is: %s",
                                         Base::String::FromUtf8(path), Platform::DescribeErrno(error));
        return error;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved %s, not proved unchanged since it was written, to the Trash",
                                 Base::String::FromUtf8(path));
    outcome = Outcome::Trashed;
    return 0;
}

} // namespace ZelvioLib
