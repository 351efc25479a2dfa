#include "zelviolib/local/records/CAbandonedSteps.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRecordedVolumes.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CSaidOnce.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/local/records/CTrash.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
// Entries kept for a later start that a process remembers having logged.
constexpr std::size_t kMaxSaid = 4096;

using Evidence = CRecordedSteps::Evidence;
using Presence = CRecordedSteps::Presence;

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

// Opens the folder that holds path as recorded (followed when renamed), with path as
// it is now in pathNow; -1 when it cannot be found (cut: the search for it ran out of
// what a run reads before it ended).
int OpenFolderOf(const std::string& path, const FileIdentity& recorded, CRecordedFolder::Lookups& folders,
                 std::string& pathNow, bool& cut) {
    std::string folderNow;
    const int fd = folders.Open(CLocalPath::Parent(path), recorded, folderNow, cut);
    pathNow = CLocalPath::Join(folderNow, CLocalPath::LastComponent(path));
    return fd;
}

// Opens the folder the version `moved` lies in as recorded, with the path of the
// version now in pathNow; -1 when it cannot be found (cut as OpenFolderOf). Nothing is
// looked at while its volume is away (said for the volume, CRecordedVolumes). Where
// numbers confirm nothing, the folder is the one at the recorded path that holds the
// unique name the version was given, or a folder renamed beside it that does.
int OpenVersionFolder(const CRecordedSteps::Moved& moved, CRecordedFolder::Lookups& folders, std::string& pathNow,
                      bool& cut) {
    pathNow = moved.at;
    cut = false;
    if (moved.evidence == Evidence::Away)
        return -1;
    if (moved.evidence != Evidence::Names)
        return OpenFolderOf(moved.at, moved.atFolder, folders, pathNow, cut);
    std::string folderNow;
    const std::string atName = CLocalPath::LastComponent(moved.at);
    const int found = folders.FindHolding(
        CLocalPath::Parent(moved.at),
        [&](int folder, CRecordedFolder::Budget&) {
            struct stat entry {};
            return ::fstatat(folder, atName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
        },
        folderNow, cut);
    if (found >= 0) {
        pathNow = CLocalPath::Join(folderNow, atName);
        return found;
    }
    // Not searched through in this pass: it may lie in a folder not looked at.
    return cut ? -1 : OpenFolderOf(moved.at, moved.atFolder, folders, pathNow, cut);
}

// Opens the folder of the version's own name, with that name now in pathNow: the
// folder found for the version (open as atFolder, the version now at `at`) where the
// two were recorded in one folder, else as recorded.
int OpenNameFolder(const CRecordedSteps::Moved& moved, int atFolder, const std::string& at,
                   CRecordedFolder::Lookups& folders, std::string& pathNow) {
    bool cut = false; // not found either way: the version goes to the Trash
    if (CLocalPath::Parent(moved.name) != CLocalPath::Parent(moved.at))
        return OpenFolderOf(moved.name, moved.nameFolder, folders, pathNow, cut);
    pathNow = CLocalPath::Join(CLocalPath::Parent(at), CLocalPath::LastComponent(moved.name));
    return ::fcntl(atFolder, F_DUPFD_CLOEXEC, 0);
}

// The time unit within which the change time of a file at `path` is compared with the
// recorded one `changed`: the volume's, and where that time lies on a whole second (a
// volume that keeps whole seconds, or two on FAT), two seconds at least.
long long UnitOf(const std::string& path, long long changed) {
    long long unit = static_cast<long long>(CVolumeClocks::Resolution(path)) * 100;
    if (changed % 1000000000LL == 0 && unit < 2000000000LL)
        unit = 2000000000LL;
    return unit;
}

// The change time the ended process's last write left the unfinished file `recorded`
// with; 0 for none.
long long LastWrite(const CRecordedSteps& steps, const FileIdentity& recorded) {
    const auto written = steps.changed.find(recorded);
    return written != steps.changed.end() ? written->second : 0;
}

// The change time the unfinished file `recorded` had when the ended process recorded
// it; 0 for none.
long long MadeWith(const CRecordedSteps& steps, const FileIdentity& recorded) {
    const auto file = steps.unfinished.find(recorded);
    return file != steps.unfinished.end() ? file->second.made : 0;
}

// How the log names an entry of files under final names.
const char16_t* What(const CRecordedSteps::Unfinished& file) {
    return file.placed ? u"copy" : u"unfinished file";
}
const char16_t* LeftBy(const CRecordedSteps::Unfinished& file) {
    return file.placed ? u"that no flush confirmed on its disk" : u"left by a process that ended";
}

// Moves the file `name` of the open folder (at path), held open as `opened`, to the
// Trash while the name still holds it. 0, ENOENT when the name holds another file now
// (or nothing), or the errno value of the move.
int TrashWhileThere(int folder, int opened, const std::string& name, const std::string& path) {
    struct stat held {}, now {};
    if (::fstat(opened, &held) != 0 || ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != held.st_dev || now.st_ino != held.st_ino)
        return ENOENT;
    bool usable = true;
    return CRemover::Trash(folder, name, path, usable);
}

// Opens the folder of the unfinished file `file` where numbers confirm nothing, with
// the file's path now in pathNow: the folder at the recorded path, or renamed beside
// it, whose entry of the file's name the policy would let go (it bears the ended
// process's mark, or where the volume keeps none, the change time of its last recorded
// write); else the folder at the recorded path; -1 when there is none (cut as
// OpenFolderOf).
int OpenUnconfirmedFolder(const FileIdentity& recorded, const CRecordedSteps::Unfinished& file,
                          const CRecordedSteps& steps, CRecordedFolder::Lookups& folders, std::string& pathNow,
                          bool& cut) {
    const std::string name = CLocalPath::LastComponent(file.path);
    const long long changed = LastWrite(steps, recorded);
    const long long unit = UnitOf(file.path, changed);
    const long long made = file.made;
    std::string folderNow;
    const int found = folders.FindHolding(
        CLocalPath::Parent(file.path),
        [&](int folder, CRecordedFolder::Budget&) {
            // Only a regular file is opened: opening a device or a pipe can do things.
            struct stat entry {};
            if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
                return false;
            CUniqueFd opened(
                ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            // The hold the policy takes goes with the descriptor.
            int unreadable = 0; // looked at again where the file is judged
            return opened.IsValid() &&
                   (file.placed ? CRemovalPolicy::IsUnconfirmedCopy(opened.get(), made, changed, unit, unreadable)
                                : CRemovalPolicy::IsUnconfirmedUnfinished(opened.get(), steps.mark, changed, made,
                                                                          unit, unreadable));
        },
        folderNow, cut);
    if (found >= 0) {
        pathNow = CLocalPath::Join(folderNow, name);
        return found;
    }
    // Not searched through in this pass: it may lie in a folder not looked at.
    return cut ? -1 : OpenFolderOf(file.path, file.folder, folders, pathNow, cut);
}

// Whether the recorded folder at `path`, on a volume the record names that is mounted
// now, and found neither there nor renamed beside it, is gone from its volume (deleted,
// or moved elsewhere): nothing is at its path, or something else is. An error that
// tells nothing (the volume failing, no permission) is no sign it went.
bool FolderSeenGone(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || errno == ENOENT || errno == ENOTDIR;
}

std::string KeyOf(char kind, const FileIdentity& identity) {
    return kind + CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

// Whether the line about the entry `key`, kept for a later start, is to be logged: once
// per process, however many runs obey its record again (past kMaxSaid entries, each
// time).
bool FirstSaid(const std::string& key) {
    static CSaidOnce* const said = new CSaidOnce(kMaxSaid);
    return said->First(key);
}

// Says once per process that the entry `key` (what `path` names) is kept because the
// search for its folder, renamed or gone, ran out of what a run reads before it ended.
void SayCut(const std::string& key, const std::string& path) {
    if (FirstSaid(key))
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Stopped looking for the folder of %s (renamed, or gone) before the search "
                                     u"ended: a run reads at most %d entries in one search and %d in all; kept for a "
                                     u"later run",
                                     Shown(path), static_cast<int>(CRecordedFolder::kMaxSearched),
                                     static_cast<int>(CRecordedFolder::kMaxSearchedPerPass));
}

// The change time the ended process recorded for the copy `judged` at its last write,
// where its record holds one; else the one read when the copy was judged (where the
// volume keeps birth times the record holds none: the copy's birth after the record
// was begun proves it that process's, and CRemover then deletes it only while it is
// unchanged since the judgment). 0 where the time can prove nothing (LaterProof).
long long RecordedChange(const CRecordedSteps& steps, const CRemover::Written& judged) {
    const auto copy = steps.copies.find({judged.identity.device, judged.identity.inode});
    if (copy != steps.copies.end())
        return CRemovalPolicy::LaterProof(copy->second);
    const auto written = steps.changed.find(judged.identity);
    return CRemovalPolicy::LaterProof(written != steps.changed.end() ? written->second : judged.changed);
}

// What became of a copy an ended process left: removed, left (it is none to remove, or
// the name went to another file meanwhile), or failed (it is to go but could not: its
// record is kept for a later start).
enum class CopyRemoval { Removed, Left, Failed };

// Why a copy an ended process left goes to the Trash rather than being deleted for
// good (CRemovalPolicy::JudgeAbandoned, on a volume that keeps no birth times): its
// record names it and it was written after its last recorded write; it is an empty
// one its record does not name (made before it could be recorded); or its volume was
// mounted again and numbers its entries anew, so that only its mark, in a folder the
// record names, ties it to that process (whatever it holds).
enum class TrashedBecause { WrittenAfterRecord, MadeBeforeRecord, NumbersLost };

TrashedBecause WhyTrashed(const CRemover::Written& judged, const CRecordedSteps& steps,
                          CRemovalPolicy::Numbers numbers) {
    if (numbers == CRemovalPolicy::Numbers::Lost)
        return TrashedBecause::NumbersLost;
    return steps.copies.count({judged.identity.device, judged.identity.inode}) != 0
               ? TrashedBecause::WrittenAfterRecord
               : TrashedBecause::MadeBeforeRecord;
}

// Moves the entry name of the open folder (at path) to the Trash of its volume; true
// when moved. `because` says why it is not deleted, in the line logged.
bool TrashCopy(int folderFd, const std::string& name, const std::string& path, TrashedBecause because) {
    bool usable = true;
    if (const int error = CRemover::Trash(folderFd, name, path, usable)) {
        if (FirstSaid("d" + std::to_string(error) + " " + path))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot move the temporary file %s to the Trash: %s; kept for a later start",
                                         Shown(path), Platform::DescribeErrno(error));
        return false;
    }
    switch (because) {
    case TrashedBecause::WrittenAfterRecord:
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Moved the temporary file %s left by a process that ended to the Trash: it was "
                                     u"written after it was recorded",
                                     Shown(path));
        break;
    case TrashedBecause::MadeBeforeRecord:
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Moved the empty temporary file %s left by a process that ended to the Trash: "
                                     u"it was made before it could be recorded",
                                     Shown(path));
        break;
    case TrashedBecause::NumbersLost:
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Moved the temporary file %s left by a copy cut short in a recorded folder to "
                                     u"the Trash: its volume was mounted again since, and nothing there proves it "
                                     u"unchanged since that copy wrote it",
                                     Shown(path));
        break;
    }
    return true;
}

// Removes name from the open folder when it is a copy the ended process left (asked
// of CRemovalPolicy), still the file checked when it is removed: deleted through
// CRemover only while nothing changed it since the write its record holds (or, where it
// holds none, since it was judged), else trashed.
CopyRemoval RemoveCopy(int folderFd, const std::string& name, const std::string& path, const CRecordedSteps& steps,
                       const std::set<FileIdentity>& kept, CRemovalPolicy::Numbers numbers) {
    // Only a regular file is opened: opening a device or a pipe can do things.
    struct stat entry {};
    if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
        return CopyRemoval::Left;
    CUniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    CRemover::Written judged;
    if (!file.IsValid() || !CRemover::ReadWritten(file.get(), judged)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary file %s: %s", Shown(path),
                                     Platform::DescribeErrno(errno));
        return CopyRemoval::Left;
    }
    // A version of a user's file that a replace left under the copy's name and that
    // could not be put back yet: its record keeps it for a later start.
    if (kept.count(judged.identity) != 0)
        return CopyRemoval::Left;
    const CRemovalPolicy::Verdict verdict = CRemovalPolicy::JudgeAbandoned(file.get(), steps.begun, steps.copies, numbers);
    if (verdict == CRemovalPolicy::Verdict::Keep)
        return CopyRemoval::Left;
    if (verdict == CRemovalPolicy::Verdict::Trash) {
        struct stat held {}, now {};
        if (::fstat(file.get(), &held) != 0 || ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != held.st_dev || now.st_ino != held.st_ino)
            return CopyRemoval::Left; // the name went to another file meanwhile
        return TrashCopy(folderFd, name, path, WhyTrashed(judged, steps, numbers)) ? CopyRemoval::Removed
                                                                                   : CopyRemoval::Failed;
    }
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    // A copy the record names by its identity, on a volume that keeps its numbers, is that
    // process's by the record alone, however its last writes left its change time (a
    // stick pulled out mid-write): it goes for good while it is still the file judged.
    const bool named = numbers == CRemovalPolicy::Numbers::Kept &&
                       steps.copies.count({judged.identity.device, judged.identity.inode}) != 0;
    const CRemover::Written recorded {judged.identity, named ? judged.changed : RecordedChange(steps, judged)};
    const int error = CRemover::Remove(folderFd, name, path, recorded, outcome);
    // The name went to another file meanwhile (ENOENT), or the remover could not (logged).
    if (error != 0)
        return error == ENOENT ? CopyRemoval::Left : CopyRemoval::Failed;
    if (outcome == CRemover::Outcome::Deleted)
        Base::CLog::Instance().Write(kLogLevel, u"Removed the temporary file %s left by a process that ended",
                                     Shown(path));
    return CopyRemoval::Removed;
}

// Removes the staged folder `name` of the open folder, whole, when the ended process
// made it (asked of CRemovalPolicy) and it holds no more than the policy's bound
// (CRemover, through the descriptor judged here). True when removed.
bool RemoveStagedFolder(int folderFd, const std::string& name, const std::string& path, long long begun) {
    CUniqueFd staged(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staged.IsValid()) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary folder %s: %s", Shown(path),
                                     Platform::DescribeErrno(errno));
        return false;
    }
    if (!CRemovalPolicy::IsAbandonedFolder(staged.get(), begun))
        return false;
    std::int64_t entries = 0;
    const int error =
        CRemover::RemoveFolder(folderFd, name, path, staged.get(), CRemovalPolicy::kMaxStagedFolderEntries, entries);
    if (error != 0)
        return false; // logged by the remover
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Removed the temporary folder %s (%d entries) left by a process that ended",
                                 Shown(path), static_cast<int>(entries));
    return true;
}

// What the previous version kept in records of its own, obeyed after those of this
// version's kind; set-aside versions first, so that the copies' clean-up passes over
// the ones kept.
struct RecordKind {
    std::string_view suffix;
    const char16_t* what;
};
constexpr RecordKind kKinds[] = {
    {".moved", u"record of files moved aside"},
    {CStepRecord::kSuffix, u"record of steps in flight"},
    {".journal", u"journal of temporary files"},
    {".unfinished", u"record of unfinished files"},
};

// Whether the entry `key`, whose folder (the one that held `path`) was not found, is to
// end: its volume went away and is back (shown to be the one recorded), and the folder,
// searched for all through, is not on it where it was. A search that ran out before it
// ended keeps it (said once).
bool FolderGone(const std::string& key, const std::string& path, Presence presence, Evidence evidence, bool cut) {
    if (cut)
        SayCut(key, path);
    return !cut && presence == Presence::Shown && evidence != Evidence::Identity &&
           FolderSeenGone(CLocalPath::Parent(path));
}

// Whether an entry kept for a later start is named in the log: not where another volume,
// or one nothing shows to be its own, stands at its volume's place (that volume's line
// says why, once for all its entries: CRecordedVolumes).
bool NamedWhenKept(Presence presence) { return presence != Presence::Another && presence != Presence::NotShown; }

// Puts the version `identity`, found at `at` in the open folder atFolder, back at its
// own name, or where that cannot be, into the Trash recorded under that name.
CAbandonedSteps::PutBackOutcome MoveVersion(const FileIdentity& identity, const CRecordedSteps::Moved& moved,
                                            int atFolder, const std::string& at, CRecordedFolder::Lookups& folders) {
    using PutBackOutcome = CAbandonedSteps::PutBackOutcome;
    const std::string atName = CLocalPath::LastComponent(moved.at);
    std::string name;
    CUniqueFd nameFolder(OpenNameFolder(moved, atFolder, at, folders, name));
    const std::string ownName = CLocalPath::LastComponent(name);
    int error = nameFolder.IsValid() ? CFileMover::Rename(atFolder, atName, nameFolder.get(), ownName) : ENOENT;
    if (error == EXDEV)
        error = CFileMover::MoveAcrossVolumes(atFolder, atName, nameFolder.get(), ownName, CLocalPath::Parent(name));
    if (error == 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Put %s back as %s", Shown(at), Shown(name));
        return PutBackOutcome::Moved;
    }
    bool trashUsable = true;
    if (const int trashError = CRemover::Trash(atFolder, atName, at, trashUsable, name)) {
        if (FirstSaid(KeyOf('m', identity)))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot put %s back as %s nor into the Trash: %s; kept for later",
                                         Shown(at), Shown(name), Platform::DescribeErrno(trashError));
        return PutBackOutcome::Failed;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved %s, the earlier version of %s, to the Trash", Shown(at),
                                 Shown(name));
    return PutBackOutcome::Moved;
}

// What VersionAside asks of the file it finds: to be shown the version (to be put back at
// its name), or just to be a regular file under the program's unique name there (to be
// made visible in the Trash: the version, or a copy whose exchange with it was lost).
enum class AsideProof { Version, AnyFile };

// The place where a replace left the version it set aside before moving it into the
// Trash, when it still holds a file (the move into the Trash never reached a failing
// disk): its folder open in `folder`, its name in `name`. AsideProof::Version asks that
// it is the version: by its number and birth where they confirm anything (`numbered`),
// and by its size and last-write time, which must have been recorded where numbers
// confirm nothing.
bool VersionAside(const CRecordedSteps::Replaced& version, bool numbered, AsideProof proof, CUniqueFd& folder,
                  std::string& name) {
    name = CLocalPath::LastComponent(version.aside);
    if (name.empty() || !CStagingNames::IsStagingName(name))
        return false;
    folder.Reset(::open(CLocalPath::Parent(version.aside).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx there {};
    if (!folder.IsValid() || ::statx(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                     STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &there) != 0)
        return false;
    const CTrash::Trashed& trashed = version.trashed;
    const FileIdentity identity = FileIdentity::Of(there);
    const long long modified = static_cast<long long>(there.stx_mtime.tv_sec) * 1000000000LL + there.stx_mtime.tv_nsec;
    if (!S_ISREG(there.stx_mode))
        return false;
    if (proof == AsideProof::AnyFile)
        return true;
    if (numbered ? identity.inode != trashed.identity.inode || identity.birth != trashed.identity.birth
                 : trashed.size < 0)
        return false;
    return trashed.size < 0 || (static_cast<long long>(there.stx_size) == trashed.size && modified == trashed.modified);
}

// Says where the earlier version of the file at `path`, which the Trash took as
// `trashedAs`, is when it did not come back to its name: `held` is what the Trash holds
// there now (CTrash::Holds, TakeOut: 0, the very file), `why` why it was not taken out.
enum class NotBack { TrashedCopy, NameTaken, Refused };
void SayNotBack(const Base::String& path, const Base::String& trashedAs, int held, NotBack why) {
    if (held == ENOENT)
        Base::CLog::Instance().Write(kLogLevel,
                                     u"The earlier version of %s is no longer in the Trash as %s (taken out, or the "
                                     u"Trash emptied)",
                                     path, trashedAs);
    else if (held == ESTALE)
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Left %s in the Trash: it is not the earlier version of %s as the replace put "
                                     u"it there (changed since, or another file of that name)",
                                     trashedAs, path);
    else if (held == EPERM)
        Base::CLog::Instance().Write(kLogLevel,
                                     u"The earlier version of %s stays in the Trash, as %s: nothing recorded tells it "
                                     u"there from another file of that name",
                                     path, trashedAs);
    else if (held != 0)
        Base::CLog::Instance().Write(kLogLevel, u"The earlier version of %s stays in the Trash, as %s: %s", path,
                                     trashedAs, Platform::DescribeErrno(held));
    else if (why == NotBack::TrashedCopy)
        Base::CLog::Instance().Write(kLogLevel,
                                     u"The earlier version of %s stays in the Trash, as %s: nothing proved the file at "
                                     u"its name the program's own copy, unchanged",
                                     path, trashedAs);
    else
        Base::CLog::Instance().Write(kLogLevel,
                                     u"The earlier version of %s stays in the Trash, as %s: its name holds another file "
                                     u"now",
                                     path, trashedAs);
}

} // namespace

CAbandonedSteps::PutBackOutcome CAbandonedSteps::PutBack(const FileIdentity& identity,
                                                         const CRecordedSteps::Moved& moved) {
    CRecordedFolder::Lookups folders;
    return PutBack(identity, moved, folders);
}

CAbandonedSteps::PutBackOutcome CAbandonedSteps::PutBack(const FileIdentity& identity,
                                                         const CRecordedSteps::Moved& moved,
                                                         CRecordedFolder::Lookups& folders) {
    const std::string atName = CLocalPath::LastComponent(moved.at);
    if (!CStagingNames::IsStagingName(atName) || CLocalPath::LastComponent(moved.name).empty()) {
        Base::CLog::Instance().Write(kLogLevel, u"Ignored the record of %s: not a name of this program's",
                                     Shown(moved.at));
        return PutBackOutcome::Gone;
    }
    std::string at;
    bool cut = false;
    CUniqueFd atFolder(OpenVersionFolder(moved, folders, at, cut));
    if (!atFolder.IsValid()) {
        // Its volume went away and is back, and the folder is not on it where it was:
        // the record ends, said once with the name the version would lie under, should
        // the folder have been moved elsewhere meanwhile.
        if (FolderGone(KeyOf('m', identity), moved.at, moved.presence, moved.evidence, cut)) {
            Base::CLog::Instance().Write(kLogLevel,
                                         u"The folder of %s, the earlier version of %s, is no longer on its volume "
                                         u"(deleted, or moved elsewhere with the version in it under that name): "
                                         u"its record ends",
                                         Shown(moved.at), Shown(moved.name));
            return PutBackOutcome::Gone;
        }
        // Not found is not gone: the version may lie there still, hidden, until the
        // volume is back or the folder where it was.
        if (NamedWhenKept(moved.presence) && FirstSaid(KeyOf('m', identity)))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot find the folder of %s, the earlier version of %s (its volume may "
                                         u"be away, or the folder moved): kept for a later start",
                                         Shown(moved.at), Shown(moved.name));
        return PutBackOutcome::Away;
    }
    FileIdentity found;
    bool regular = false;
    const int readError = FileIdentity::Read(atFolder.get(), atName.c_str(), 0, found, regular);
    // Where numbers confirm nothing, the version is whatever file lies at the unique
    // name it was given: made visible, never taken for gone.
    const bool stranger =
        moved.evidence == Evidence::Names ? !regular : !(found == identity);
    if (readError == ENOENT || (readError == 0 && stranger))
        return PutBackOutcome::Gone; // the step was finished, or never taken
    if (readError != 0) {
        if (FirstSaid(KeyOf('m', identity)))
            Base::CLog::Instance().Write(kLogLevel, u"Cannot check %s, the earlier version of %s: %s; kept for later",
                                         Shown(at), Shown(moved.name), Platform::DescribeErrno(readError));
        return PutBackOutcome::Failed;
    }
    return MoveVersion(identity, moved, atFolder.get(), at, folders);
}

int CAbandonedSteps::CleanFolder(const CRecordedSteps::CopyFolder& record, const CRecordedSteps& steps,
                                 CRecordedFolder::Lookups& folders, const Kept& kept, bool& failed) {
    const auto candidate = [&](const dirent& entry) {
        return CRemovalPolicy::IsAbandonedCandidate(std::string_view(entry.d_name), record.marks);
    };
    std::string folderPath;
    // Where numbers confirm nothing, the folder is the one at the recorded path, or
    // renamed beside it, that holds copies bearing the ended process's marks.
    const auto holdsCopies = [&](int open, CRecordedFolder::Budget& budget) {
        std::size_t read = 0;
        const bool holds = !CRecordedFolder::ListNames(open, budget.left, candidate, &read).empty();
        budget.left -= read;
        budget.cut = !holds && budget.left == 0;
        return holds;
    };
    bool cut = false;
    CUniqueFd folder(record.evidence == Evidence::Names
                         ? folders.FindHolding(record.path, holdsCopies, folderPath, cut)
                         : folders.Open(record.path, record.identity, folderPath, cut));
    // Not searched through in this pass: its record waits for a later one.
    if (cut)
        SayCut("d" + record.path, record.path + "/");
    // Not found on a volume not shown to be the one recorded: the copies may lie there
    // still, on the volume recorded.
    failed = failed || cut || (!folder.IsValid() && record.presence != Presence::Shown);
    if (!folder.IsValid())
        return 0;
    int removed = 0;
    // Listed once per pass, however many records name the folder.
    for (const std::string& name : folders.MarkedNames(folder.get())) {
        if (!CRemovalPolicy::IsAbandonedCandidate(name, record.marks))
            continue;
        struct stat entry {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = CLocalPath::Join(folderPath, name);
        if (kept.places.count(path) != 0)
            continue;
        const CRemovalPolicy::Numbers numbers =
            record.evidence == Evidence::Names ? CRemovalPolicy::Numbers::Lost : CRemovalPolicy::Numbers::Kept;
        if (S_ISDIR(entry.st_mode)) {
            removed += RemoveStagedFolder(folder.get(), name, path, steps.begun) ? 1 : 0;
            continue;
        }
        const CopyRemoval removal = RemoveCopy(folder.get(), name, path, steps, kept.versions, numbers);
        removed += removal == CopyRemoval::Removed ? 1 : 0;
        failed = failed || removal == CopyRemoval::Failed;
    }
    return removed;
}

void CAbandonedSteps::NoteLeft(const FileIdentity& copy, const CRecordedSteps::Unfinished& file,
                               UnfinishedOutcome outcome, const Judged& judged) {
    // A copy that is to go and cannot yet (its volume read-only) is no file of the user's
    // meanwhile, while it is as it was judged, however it is reached.
    CUnconfirmedCopies& copies = CUnconfirmedCopies::Instance();
    const CUnconfirmedCopies::Entry entry {copy.inode, copy.birth, file.made};
    if (outcome == UnfinishedOutcome::Failed && judged.read)
        copies.LeftByAnEndedProcess(entry, {{judged.state, judged.place}});
    else if (file.evidence == Evidence::Away && !judged.candidates.empty())
        copies.LeftByAnEndedProcess(entry, judged.candidates);
    else if (file.evidence == Evidence::Away)
        copies.LeftAway(entry);
    else if (outcome != UnfinishedOutcome::Failed && outcome != UnfinishedOutcome::Away)
        copies.NoLongerLeft(entry);
}

CAbandonedSteps::UnfinishedOutcome CAbandonedSteps::RemoveUnfinished(const FileIdentity& recorded,
                                                                     const CRecordedSteps::Unfinished& file,
                                                                     const CRecordedSteps& steps,
                                                                     CRecordedFolder::Lookups& folders,
                                                                     Judged& judged) {
    // Its volume is away (said for the volume, CRecordedVolumes): nothing there is
    // touched; mounted twice, what is judged the copy on either is marked (CopiesAt).
    if (file.evidence == Evidence::Away && file.placed)
        judged.candidates = CopiesAt(recorded, file, steps);
    std::string path = file.path;
    bool cut = false;
    CUniqueFd folder(file.evidence == Evidence::Away ? -1
                     : file.evidence == Evidence::Names
                         ? OpenUnconfirmedFolder(recorded, file, steps, folders, path, cut)
                         : OpenFolderOf(file.path, file.folder, folders, path, cut));
    const std::string name = CLocalPath::LastComponent(path);
    judged.path = path;
    if (name.empty())
        return UnfinishedOutcome::Left;
    if (!folder.IsValid()) {
        if (FolderGone(KeyOf('u', recorded), file.path, file.presence, file.evidence, cut)) {
            Base::CLog::Instance().Write(kLogLevel,
                                         u"The folder of the %s %s is no longer on its volume (deleted, "
                                         u"or moved elsewhere): its record ends",
                                         What(file), Shown(file.path));
            return UnfinishedOutcome::Left;
        }
        if (NamedWhenKept(file.presence) && FirstSaid(KeyOf('u', recorded)))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot find the folder of the %s %s (its volume may be "
                                         u"away, or the folder moved): kept for a later start",
                                         What(file), Shown(file.path));
        return UnfinishedOutcome::Away;
    }
    FileIdentity found;
    bool regular = false;
    // Only the recorded regular file is opened: opening a device or a pipe can do things.
    const bool confirmed = file.evidence != Evidence::Names;
    const int readError = FileIdentity::Read(folder.get(), name.c_str(), 0, found, regular);
    if (readError == ENOENT)
        return UnfinishedOutcome::Gone;
    if (readError == 0 && (!regular || (confirmed && !(found == recorded))))
        return UnfinishedOutcome::Left;
    CUniqueFd opened(readError != 0 ? -1
                                    : ::openat(folder.get(), name.c_str(),
                                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.IsValid())
        return readError == 0 && errno == ENOENT ? UnfinishedOutcome::Left
                                                 : CannotCheck(KeyOf('u', recorded), path,
                                                               readError != 0 ? readError : errno);
    // Read before it is judged: a change after this read shows it changed since.
    judged.read = FileState::Read(opened.get(), judged.state) == 0;
    const auto remove = confirmed ? &CAbandonedSteps::RemoveConfirmed : &CAbandonedSteps::TrashUnconfirmed;
    const UnfinishedOutcome outcome = remove(folder.get(), opened.get(), path, recorded, file, steps);
    if (file.placed && outcome == UnfinishedOutcome::Failed && judged.read) // a copy left: where it stays
        judged.place = CUnconfirmedCopies::PlaceOf(folder.get(), name.c_str());
    return outcome;
}

std::vector<CUnconfirmedCopies::Spot> CAbandonedSteps::CopiesAt(const FileIdentity& recorded,
                                                                 const CRecordedSteps::Unfinished& file,
                                                                 const CRecordedSteps& steps) {
    std::vector<CUnconfirmedCopies::Spot> spots;
    const long long changed = LastWrite(steps, recorded);
    for (const std::string& path : file.candidates) {
        const std::string name = CLocalPath::LastComponent(path);
        CUniqueFd folder(::open(CLocalPath::Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        FileIdentity found;
        bool regular = false;
        // Only a regular file is opened: opening a device or a pipe can do things.
        if (name.empty() || !folder.IsValid() ||
            FileIdentity::Read(folder.get(), name.c_str(), 0, found, regular) != 0 || !regular)
            continue;
        CUniqueFd opened(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        CUnconfirmedCopies::Spot spot;
        int unreadable = 0;
        // Read before it is judged: a change after this read shows it changed since.
        if (opened.IsValid() && FileState::Read(opened.get(), spot.judged) == 0 &&
            CRemovalPolicy::IsUnconfirmedCopy(opened.get(), file.made, changed, UnitOf(path, changed), unreadable)) {
            spot.place = CUnconfirmedCopies::PlaceOf(folder.get(), name.c_str());
            spots.push_back(std::move(spot));
        }
    }
    return spots;
}

CAbandonedSteps::UnfinishedOutcome CAbandonedSteps::RemoveConfirmed(int folder, int opened, const std::string& path,
                                                                    const FileIdentity& recorded,
                                                                    const CRecordedSteps::Unfinished& file,
                                                                    const CRecordedSteps& steps) {
    const auto changed = steps.changed.find(recorded);
    const CRemover::Written written {recorded, changed != steps.changed.end() ? changed->second : 0};
    FileIdentity found;
    bool regular = false;
    int unreadable = 0;
    const auto ours = [&] {
        return file.placed ? CRemovalPolicy::IsUnconfirmedCopy(opened, file.made, written.changed,
                                                               UnitOf(path, written.changed), unreadable)
                           : CRemovalPolicy::IsAbandonedUnfinished(
                                 opened, steps.begun, steps.mark,
                                 {{{recorded.device, recorded.inode}, written.changed}}, unreadable);
    };
    if (FileIdentity::Read(opened, "", AT_EMPTY_PATH, found, regular) != 0 || !(found == recorded) || !ours())
        return unreadable != 0 ? CannotCheck(KeyOf('u', recorded), path, unreadable) : UnfinishedOutcome::Left;
    // Held now: the name is looked at once more, in the same folder, just before it goes.
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    const CRemover::Written proof {recorded, CRemovalPolicy::LaterProof(written.changed)};
    // The name went to another file meanwhile (ENOENT), or the remover could not (logged).
    if (const int error = CRemover::Remove(folder, CLocalPath::LastComponent(path), path, proof, outcome))
        return error == ENOENT ? UnfinishedOutcome::Left : UnfinishedOutcome::Failed;
    if (outcome != CRemover::Outcome::Deleted)
        return UnfinishedOutcome::Trashed;
    Base::CLog::Instance().Write(kLogLevel, u"Removed the %s %s %s", What(file), Shown(path), LeftBy(file));
    return UnfinishedOutcome::Deleted;
}

CAbandonedSteps::UnfinishedOutcome CAbandonedSteps::CannotCheck(const std::string& key, const std::string& path,
                                                                int error) {
    if (FirstSaid(key))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the unfinished file %s: %s; kept for a later start",
                                     Shown(path), Platform::DescribeErrno(error));
    return UnfinishedOutcome::Failed;
}

CAbandonedSteps::UnfinishedOutcome CAbandonedSteps::TrashUnconfirmed(int folder, int opened, const std::string& path,
                                                                     const FileIdentity& recorded,
                                                                     const CRecordedSteps::Unfinished& file,
                                                                     const CRecordedSteps& steps) {
    const long long changed = LastWrite(steps, recorded);
    int unreadable = 0;
    const bool ours =
        file.placed
            ? CRemovalPolicy::IsUnconfirmedCopy(opened, file.made, changed, UnitOf(path, changed), unreadable)
            : CRemovalPolicy::IsUnconfirmedUnfinished(opened, steps.mark, changed, MadeWith(steps, recorded),
                                                      UnitOf(path, changed), unreadable);
    if (!ours)
        return unreadable != 0 ? CannotCheck(KeyOf('u', recorded), path, unreadable) : UnfinishedOutcome::Left;
    // Held now: the name is looked at once more, in the same folder, just before it goes.
    const int error = TrashWhileThere(folder, opened, CLocalPath::LastComponent(path), path);
    if (error == ENOENT)
        return UnfinishedOutcome::Left;
    if (error != 0) {
        if (FirstSaid(KeyOf('u', recorded) + " " + std::to_string(error) + " " + path))
            Base::CLog::Instance().Write(kLogLevel, u"Cannot move the %s %s to the Trash: %s; kept for a later start",
                                         What(file), Shown(path), Platform::DescribeErrno(error));
        return UnfinishedOutcome::Failed;
    }
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Moved the %s %s %s to the Trash: its volume was mounted again since, and nothing "
                                 u"proves it unchanged",
                                 What(file), Shown(path), LeftBy(file));
    return UnfinishedOutcome::Trashed;
}

CAbandonedSteps::UnfinishedOutcome CAbandonedSteps::RemoveAnnounced(const std::string& recordedPath,
                                                                    const CRecordedSteps::Announced& file,
                                                                    CRecordedFolder::Lookups& folders) {
    // Its volume is away (said for the volume): nothing mounted at its place is looked at.
    std::string path = recordedPath;
    bool cut = false;
    CUniqueFd folder(file.evidence == Evidence::Away ? -1
                                                     : OpenFolderOf(recordedPath, file.folder, folders, path, cut));
    const std::string name = CLocalPath::LastComponent(path);
    const std::string key = "a" + recordedPath;
    if (name.empty() || (!folder.IsValid() && FolderGone(key, recordedPath, file.presence, file.evidence, cut)))
        return UnfinishedOutcome::Left;
    if (!folder.IsValid()) {
        if (FirstSaid(key))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot find the folder of %s, a file a process that ended was making (its "
                                         u"volume may be away, or the folder moved): kept for a later start",
                                         Shown(recordedPath));
        return UnfinishedOutcome::Away;
    }
    // Only a regular file is opened: opening a device or a pipe can do things.
    struct stat entry {};
    if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? UnfinishedOutcome::Left : CannotCheck(key, path, errno);
    if (!S_ISREG(entry.st_mode))
        return UnfinishedOutcome::Left;
    CUniqueFd opened(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    int unreadable = opened.IsValid() ? 0 : errno;
    if (!opened.IsValid() || !CRemovalPolicy::IsAbandonedAnnounced(opened.get(), file.when, unreadable))
        return unreadable == 0 || unreadable == ENOENT ? UnfinishedOutcome::Left : CannotCheck(key, path, unreadable);
    // Held now: the name is looked at once more, in the same folder, just before it goes.
    const int error = TrashWhileThere(folder.get(), opened.get(), name, path);
    if (error == ENOENT)
        return UnfinishedOutcome::Left;
    if (error != 0) {
        if (FirstSaid(key + " " + std::to_string(error) + " " + path))
            Base::CLog::Instance().Write(kLogLevel,
                                         u"Cannot move the empty file %s to the Trash: %s; kept for a later start",
                                         Shown(path), Platform::DescribeErrno(error));
        return UnfinishedOutcome::Failed;
    }
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Moved the empty file %s to the Trash: a process that ended made it for a file from "
                                 u"the other PC and ended before it could record it",
                                 Shown(path));
    return UnfinishedOutcome::Trashed;
}

void CAbandonedSteps::PutBackReplaced(const FileIdentity& copy, const CRecordedSteps::Unfinished& file,
                                      const CRecordedSteps& steps, UnfinishedOutcome outcome, const Judged& judged) {
    const auto found = steps.replaced.find(copy);
    if (found == steps.replaced.end())
        return;
    const CRecordedSteps::Replaced& version = found->second;
    // Where the copy was looked for: in its folder as found now (renamed, say), else as
    // recorded.
    const std::string path = judged.path.empty() ? file.path : judged.path;
    const std::string name = CLocalPath::LastComponent(path);
    const CTrash::Numbers numbers = file.evidence != Evidence::Names ? CTrash::Numbers::Kept : CTrash::Numbers::Lost;
    const bool mayTakeName = outcome == UnfinishedOutcome::Deleted || outcome == UnfinishedOutcome::Gone;
    const CUniqueFd folder(::open(CLocalPath::Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int held = CTrash::Holds(version.trashed, numbers);
    CUniqueFd asideFolder;
    std::string asideName;
    if (mayTakeName) {
        int error = !folder.IsValid() ? errno
                    : held == 0       ? CTrash::TakeOut(version.trashed, numbers, folder.get(), name)
                                      : held;
        // A volume that failed before the move into the Trash reached it has the version
        // where the replace left it: taken from there.
        if (error == ENOENT && folder.IsValid() &&
            VersionAside(version, numbers == CTrash::Numbers::Kept, AsideProof::Version, asideFolder, asideName))
            error = CFileMover::Rename(asideFolder.get(), asideName, folder.get(), name);
        if (error == 0) {
            Base::CLog::Instance().Write(kLogLevel, u"Put the earlier version of %s back from the Trash", Shown(path));
            return;
        }
        if (held == 0 && error != EEXIST)
            held = error;
    }
    // Never left hidden under the name the replace gave it: where it does not go back to
    // its name, it goes into the Trash, recorded under that name.
    if (VersionAside(version, numbers == CTrash::Numbers::Kept, AsideProof::AnyFile, asideFolder, asideName)) {
        bool usable = true;
        const std::string at = CLocalPath::Join(CLocalPath::Parent(version.aside), asideName);
        if (CRemover::Trash(asideFolder.get(), asideName, at, usable, path) == 0) {
            Base::CLog::Instance().Write(kLogLevel, u"Moved %s, the earlier version of %s, to the Trash", Shown(at),
                                         Shown(path));
            return;
        }
    }
    SayNotBack(Shown(path), Shown(version.trashed.deposited), held,
               outcome == UnfinishedOutcome::Trashed ? NotBack::TrashedCopy
               : mayTakeName                         ? NotBack::Refused
                                                     : NotBack::NameTaken);
}

CAbandonedSteps::Obeyed CAbandonedSteps::Obey(const CRecordedSteps& steps, CRecordedFolder::Lookups& folders,
                                              Kept& kept, int& removed) {
    Obeyed obeyed = Obeyed::Ended;
    // An entry kept for a later start, on a volume that is away or not.
    const auto keep = [&](Evidence evidence) {
        if (evidence != Evidence::Away)
            obeyed = Obeyed::Kept;
        else if (obeyed == Obeyed::Ended)
            obeyed = Obeyed::WaitsForVolumes;
    };
    // An entry of a file under a final name: removed when the policy lets it go.
    const auto settle = [&](const FileIdentity& identity, const CRecordedSteps::Unfinished& file) {
        Judged judged;
        const UnfinishedOutcome outcome = RemoveUnfinished(identity, file, steps, folders, judged);
        removed += outcome == UnfinishedOutcome::Deleted || outcome == UnfinishedOutcome::Trashed ? 1 : 0;
        const bool kept = outcome == UnfinishedOutcome::Away || outcome == UnfinishedOutcome::Failed ||
                          ((outcome == UnfinishedOutcome::Left || outcome == UnfinishedOutcome::Gone) &&
                           file.presence != Presence::Shown);
        if (kept)
            keep(file.evidence);
        if (file.placed)
            NoteLeft(identity, file, outcome, judged);
        return kept ? std::optional<std::pair<UnfinishedOutcome, Judged>>()
                    : std::make_pair(outcome, std::move(judged));
    };
    // The copies no flush confirmed first: a version a replace set aside for one of them
    // then finds its name free again, as it was before the run, and so does one that a
    // replace moved into the Trash, where the copy proved to be the program's own.
    for (const auto& [identity, file] : steps.unfinished)
        if (file.placed)
            if (const auto settled = settle(identity, file))
                PutBackReplaced(identity, file, steps, settled->first, settled->second);
    // What is not found on a volume not shown to be the one recorded is not gone: such
    // entries are kept as well (CRecordedVolumes said so for the volume).
    for (const auto& [identity, moved] : steps.moved) {
        const PutBackOutcome outcome = PutBack(identity, moved, folders);
        if (outcome == PutBackOutcome::Failed || outcome == PutBackOutcome::Away ||
            (outcome == PutBackOutcome::Gone && moved.presence != Presence::Shown)) {
            keep(moved.evidence);
            kept.versions.insert(identity);
            kept.places.insert(moved.at);
        }
    }
    for (const CRecordedSteps::CopyFolder& record : steps.folders) {
        // Copies left on a volume that is away are looked for once it is back.
        bool failed = record.evidence == Evidence::Away;
        if (!failed)
            removed += CleanFolder(record, steps, folders, kept, failed);
        if (failed)
            keep(record.evidence);
    }
    for (const auto& [identity, file] : steps.unfinished)
        if (!file.placed)
            settle(identity, file);
    for (const auto& [path, file] : steps.announced) {
        const UnfinishedOutcome outcome = RemoveAnnounced(path, file, folders);
        removed += outcome == UnfinishedOutcome::Deleted || outcome == UnfinishedOutcome::Trashed ? 1 : 0;
        if (outcome == UnfinishedOutcome::Away || outcome == UnfinishedOutcome::Failed)
            keep(file.evidence);
    }
    return obeyed;
}

bool CAbandonedSteps::ObeyText(std::string_view text, int& removed) {
    CRecordedSteps steps;
    if (!steps.Parse(text))
        return false;
    CRecordedVolumes::Rebase(steps);
    Kept kept;
    CRecordedFolder::Lookups folders;
    return Obey(steps, folders, kept, removed) == Obeyed::Ended;
}

int CAbandonedSteps::RemoveAbandoned(const std::string& stateHome) {
    const std::string folder = CStepRecord::Folder(stateHome);
    Kept kept;
    CRecordedFolder::Lookups folders;
    int removed = 0;
    // A record that waits for volumes that are away is read again once a mount came or
    // went: the table is looked at (and read again if it changed) before any record is.
    Platform::CVolumeLocator::Mounts();
    const std::uint64_t mounts = Platform::CVolumeLocator::get_MountTableReads();
    const auto obey = [&](std::string_view text, int& count) {
        CRecordedSteps steps;
        if (!steps.Parse(text))
            return CProcessRecords::Read::NotOurs;
        CRecordedVolumes::Rebase(steps);
        switch (Obey(steps, folders, kept, count)) {
        case Obeyed::Kept: return CProcessRecords::Read::KeepForLater;
        case Obeyed::WaitsForVolumes: return CProcessRecords::Read::WaitForVolumes;
        case Obeyed::Ended: break;
        }
        return steps.damaged ? CProcessRecords::Read::ObeyedInPart : CProcessRecords::Read::Obeyed;
    };
    for (const RecordKind& kind : kKinds)
        removed += CProcessRecords(kind.suffix, kind.what).RemoveAbandoned(folder, obey, mounts);
    // This process's own copies whose take-back no flush confirmed yet: before a run reads
    // them as the user's.
    removed += CUnconfirmedCopies::Instance().Retry();
    return removed;
}

} // namespace ZelvioLib
