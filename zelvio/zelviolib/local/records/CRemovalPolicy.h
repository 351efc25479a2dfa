#pragma once
#include "base/WinTypes.h"
#include "zelviolib/local/FileIdentity.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace ZelvioLib {

// What this program may remove on its own, and when. The file system, the copies it
// stages (CStagedCopies), the record of steps in flight (CStepRecord) and its clean-up
// at the next start (CAbandonedSteps), the files a
// lost peer made (CCreatedFileTracker, CPeerFileSession) all ask here, and nothing
// else decides by a name.
//
// The rule:
//   - The program's own copies are the files it writes under a marked copy name
//     (CStagingNames: ".quolvex-<mark>-<hex>.part" and ".quolvex-move-<mark>-..."), the
//     mark being the writing process's. Deleting one is for good (nobody wants a half
//     copy back) when it carries the proof below; everything else, a set-aside ".old"
//     and an unmarked name a user may have given a file included, goes to the Trash.
//   - A version of a user's file that a replace or a move takes away from its name is
//     recorded before the step (CSetAsides) and never a candidate: the next start puts
//     it back at its name or into the Trash.
//   - A copy is held (an exclusive flock on its descriptor) from its creation until it
//     stands at its name or is deleted; while held, nobody removes it.
//   - After a process ended, its record lets go of a file only when it lies in a
//     folder the record names (the same folder: device, inode and birth time), it
//     bears one of the marks recorded for that folder, it is a regular file of this
//     user made after the record was begun, and no one holds it. On a volume that
//     keeps no birth times the file's identity (device, inode) must be one the record
//     recorded as a copy of that process's instead: then, its record proving it that
//     process's copy, it is deleted for good, also where its last writes (cut short, a
//     stick pulled out) left it another change time than the recorded one: a copy under
//     the program's marked name is a duplicate of a source that stands elsewhere, no
//     name a user made, and no Trash of the user's is the place for it; an empty one the
//     record does not name (the process ended between making it and recording it)
//     goes to the Trash. A folder under such
//     a name (staged to be renamed into place) goes on the same terms, whole, when its
//     tree holds at most kMaxStagedFolderEntries entries, all on its own volume.
//   - Where a record's volume was mounted again and numbers its entries anew (vfat,
//     exFAT), or is not known again for sure (CRecordedVolumes), numbers prove
//     nothing: a file bearing the ended process's mark in a folder its record names,
//     or the unfinished file at the recorded name still as its last recorded write
//     left it, goes to the Trash, never deleted for good (Numbers::Lost).
//   - A file the peer made under a final name is held, marked and recorded
//     (CUnfinishedFiles) until the peer closes it as finished; after the process ended
//     it is removed only while the name still holds that very file (device, inode and
//     birth time), a regular file of this user with one link, made after the record
//     was begun, still bearing the ended process's mark, held by nobody. A file whose
//     open staging already records is not recorded twice. Such a file is announced
//     before it is made; a process that ended between the two leaves an empty file
//     that only the announcement names: it goes to the Trash while it is still empty
//     and was made no earlier than the announcement, nor later than making a file
//     takes (IsAbandonedAnnounced).
//   - Deleting for good is only for a file this program provably wrote and nobody
//     changed since (the identity and change time recorded when it last wrote it,
//     IsUnchangedSinceWritten; at a later start only a change time finer than a second
//     proves that, LaterProof); anything else the program removes on its own goes to
//     the Trash. CRemover carries those removals out.
//   - A change time read before a step proves the file unchanged after it only when
//     the clock was already a unit past it (JudgeChangeTime: a move waits that unit
//     out before it copies); one read right after the program's own write, only where
//     the volume keeps what the kernel's clock stamps (ProofOfOwnWrite).
//   - A record is obeyed only when it is a regular file of this user of at most
//     kMaxJournalBytes; any other is set aside, never read into memory whole. A
//     record whose process lives (it holds its lock) is neither obeyed nor set aside.
class CRemovalPolicy {
public:
    CRemovalPolicy() = delete;

    // Records larger than this are no record this program wrote (a process keeps its
    // own to the steps under way, rewriting it as they end).
    static constexpr std::int64_t kMaxJournalBytes = 16 << 20;
    // A recorded folder path longer than this is a corrupt record.
    static constexpr std::size_t kMaxRecordedPath = 4096;
    // A staged folder of an ended process with more entries than this is left (and
    // logged): the clean-up at a start stays bounded whatever a tree holds.
    static constexpr std::int64_t kMaxStagedFolderEntries = 1000000;
    // How long after its announcement a process may still have been making the file it
    // announced (ns): one call on a slow or busy volume. A file made later is a save of
    // someone else's at that name.
    static constexpr long long kMakingWindow = 120000000000LL;

    // The entry name is a copy the program writes (any process's, marked): held while
    // it is written; deleted for good with the proof of IsUnchangedSinceWritten.
    static bool IsProgramCopy(std::string_view name);
    // Whether a file opened so is a copy to hold and record until it is in place.
    static bool HoldsWhileWritten(DWORD creationDisposition, std::string_view name);
    // The mark a held copy is recorded under in the record; empty for no copy.
    static std::string JournalMark(std::string_view name);
    // Holds the open copy fd (an exclusive, non-blocking flock); false when the volume
    // has no locks or someone else holds it.
    static bool Hold(int fd);

    // A name an ended process's record lets go of when the file is also abandoned
    // (IsAbandoned): a copy that bears one of the marks recorded for its folder.
    static bool IsAbandonedCandidate(std::string_view name, const std::set<std::string>& marks);
    // The opened candidate fd may go: a regular file of this user, born no earlier than
    // begun (ns since 1970; a volume without birth times gives no proof), and held by
    // nobody. Takes the hold itself (kept while fd stays open), so that no process can
    // begin to use the file between this check and the unlink.
    static bool IsAbandoned(int fd, long long begun);

    // The copies an ended process recorded on volumes without birth times, by device
    // and inode, with the change time each had when recorded (ns since 1970).
    using RecordedCopies = std::map<std::pair<unsigned long long, unsigned long long>, long long>;
    // What becomes of an ended process's candidate copy fd.
    enum class Verdict { Keep, Delete, Trash };
    // Whether the numbers a record gave the files of a volume still tell them: the
    // volume stayed mounted, or numbers its entries alike at every mount (Kept); or it
    // was mounted again and numbers them anew (vfat, exFAT), or is not known for sure
    // (Lost: only names tie a file to the record).
    enum class Numbers { Kept, Lost };
    // IsAbandoned's rule where the volume keeps birth times (Delete or Keep); where it
    // keeps none, a file of `recorded` (a regular file of this user that nobody holds)
    // is deleted (its record proves it that process's copy, however its last writes left
    // its change time), an
    // empty one it does not name is trashed, and any other is kept. Where the numbers
    // are Lost, every such file bearing the ended process's mark in its folder is
    // trashed: nothing proves it that process's copy, and nothing else makes files
    // under such names. Takes the hold for Delete and Trash.
    static Verdict JudgeAbandoned(int fd, long long begun, const RecordedCopies& recorded,
                                  Numbers numbers = Numbers::Kept);
    // The same for a candidate folder fd (opened without following links): a folder of
    // this user, born no earlier than begun, held by nobody (the hold is taken and kept
    // while fd stays open). Its size is the caller's to bound.
    static bool IsAbandonedFolder(int fd, long long begun);

    // Whether a file that an open with creationDisposition made under name is recorded
    // as unfinished until it is complete: any not recorded as a copy.
    static bool RecordsUnfinished(DWORD creationDisposition, std::string_view name);
    // The opened, recorded unfinished file fd of an ended process may go: it bears that
    // process's mark, has one link and is abandoned as JudgeAbandoned says with the
    // file's own record in `recorded` (which takes the hold): where the volume keeps
    // no birth times, the mark and the identity recorded tell, and the caller's
    // CRemover trashes it when changed since its last recorded write. On a volume
    // without attributes (LacksAttributes) the file can bear no mark: there it goes only
    // while its change time is the one recorded in `recorded`. Any other doubt (a mark
    // taken off, another mark) keeps it. `unreadable` is 0, or the errno with which the
    // file or its mark could not be read (a failing disk): then it is kept too, but
    // nothing is known of it (false).
    static bool IsAbandonedUnfinished(int fd, long long begun, std::string_view mark, const RecordedCopies& recorded,
                                      int& unreadable);
    // The same where the numbers are Lost (see Numbers): the file at the name the record
    // gave may go to the Trash, never deleted, when it is a regular file of this user
    // with one link, held by nobody (the hold is taken), bearing the ended process's
    // mark where the volume keeps marks, and, where it keeps none, with a change time
    // from `made` (the one recorded when the file was begun; `changed` in a record that
    // kept none) less the volume's time unit `unit` (ns) to the change time `changed` its
    // last recorded write left, within that unit. A driver that ended while the file was
    // written (a stick pulled out) may leave it with any time it had in between, the one
    // it was made with included; a time past the last write is a later save's.
    static bool IsUnconfirmedUnfinished(int fd, std::string_view mark, long long changed, long long made,
                                        long long unit, int& unreadable);
    // The opened file fd at the name where a process put a copy that no flush confirmed on
    // its device (CUnconfirmedCopies: recorded before it took the name, made when the
    // clock read `made`, with the change time `changed` there) is still that copy, as far
    // as its times tell: a regular file of this user with one link, held by nobody (the
    // hold is taken), whose change time lies from the earlier of the two less its
    // volume's unit `unit` (ns) to the later plus that unit. A driver that failed while it
    // wrote the copy (a stick pulled, a device failing at writeback) may leave it with
    // any time it had in between; a later save's is later. No mark is asked for: a copy
    // bears none once it has its name. `unreadable` as above.
    static bool IsUnconfirmedCopy(int fd, long long made, long long changed, long long unit, int& unreadable);
    // The opened file fd at the name an ended process announced it would make a file
    // under (CUnfinishedFiles::Announce) at the time `announced` (ns since 1970), and did
    // not record as made, may go to the Trash: a regular file of this user with one link,
    // empty, born (where the volume keeps birth times; else changed) no earlier than the
    // announcement less its volume's time unit (CVolumeClocks::UnitOf) and before the
    // announcement plus that unit and kMakingWindow, held by nobody (the hold is taken).
    // Anything else there is someone else's. `unreadable` as above.
    static bool IsAbandonedAnnounced(int fd, long long announced, int& unreadable);
    // Whether the errno value of an extended-attribute call says the volume keeps none.
    static bool LacksAttributes(int error);

    // The change time `changed` that the program recorded at its last write of a file,
    // as a later start's proof that nobody changed the file since
    // (IsUnchangedSinceWritten): 0, no proof, for one on a whole second. Volumes that
    // keep coarse times (FAT: two seconds) record only such, and there a write soon
    // after the program's leaves the time as it was.
    static long long LaterProof(long long changed);
    // The change time in a statx answer asked for STATX_CTIME (ns since 1970).
    static long long ChangeTime(const struct statx& status);
    // What a change time proves of the writes after it was read. A write moves a file's
    // change time only to the unit its volume keeps (CVolumeClocks::UnitOf), so one
    // made while the clock is within that unit of the time (either side: volumes round
    // down or up) may leave it as it was. A time the clock was past by a unit when it
    // was read (Settled) is moved by every write after the read; one the clock is far
    // from reaching yet (Ahead: by more than a unit and kClockLead) is, until `until`,
    // when the clock comes within a unit of it. Any other (Pending) proves nothing: a
    // wait until `until` settles it, and what was written by then is read after the
    // wait.
    enum class ChangeTimeState { Settled, Ahead, Pending };
    // How far a time just stamped may lie ahead of the clock read (ns): kernels that
    // stamp with a finer clock once a time was read run ahead of the coarse one by a
    // few ticks; a second leaves room for that.
    static constexpr long long kClockLead = 1000000000LL;
    // Judges the change time `changed` read at `now` (CVolumeClocks::Now) on a volume
    // whose time unit is `unit` (ns); `until` as above (unset for Settled).
    static ChangeTimeState JudgeChangeTime(long long changed, long long unit, long long now, long long& until);
    // The change time `changed` that the program's own last write to the open file fd
    // (or its rename into place) left, read right after it, as proof that nobody wrote
    // the file since
    // (IsUnchangedSinceWritten). Never older than its unit when read, it proves that
    // only where no later write can leave it as it was: where the kernel stamps the
    // volume's times (CVolumeClocks::KernelStamps) and the unit is no coarser than the
    // kernel's clock step (CVolumeClocks::Tick; a write within that same step, a few ms,
    // is what no time can tell apart, and none on kernels that stamp a time read since
    // with a finer clock). 0, no proof, elsewhere: whole seconds, FAT, FUSE and network
    // volumes.
    static long long ProofOfOwnWrite(int fd, long long changed);
    // A file the program last wrote when it had `identity` and the change time
    // `changed` is still that file, unchanged since (a change of its contents, times,
    // permissions or links moves the change time on): only such a file is deleted for
    // good (CRemover). An unknown change time (0) proves nothing.
    static bool IsUnchangedSinceWritten(const struct statx& now, const FileIdentity& identity, long long changed);

    // What a record found in the records' folder is.
    enum class JournalKind { Usable, NotRegular, NotThisUsers, Oversized };
    // Judges the record open as fd (opened without following links, non-blocking).
    static JournalKind JudgeJournal(int fd);
};

} // namespace ZelvioLib
