#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/FileState.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRecordedSteps.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZelvioLib {

// Puts right what processes that ended abruptly left in flight on users' volumes, as
// their records say (CStepRecord, read by CRecordedSteps): run when the program starts
// and when a run begins. For each record whose process has ended (CProcessRecords),
// in this order:
//   - each version still away from its name, when the recorded place still holds that
//     very file (its identity) under one of the program's own names (CStagingNames), is
//     put back at its own name when that name is free, else moved into the Trash
//     recorded under that name; never deleted. One that can go neither way stays where
//     it is, and so does the record, for a later start to try again.
//   - in each folder copies were written in, when it still is the recorded folder, what
//     CRemovalPolicy lets go: copies bearing a recorded mark that nobody holds, and
//     staged folders bearing such a mark, whole; never a version kept above.
//   - each file the peer made under its final name and did not finish, when the name
//     still holds that very file and CRemovalPolicy lets it go; each copy the process
//     put at its final name that no flush confirmed on its device, while the name still
//     holds that copy as its times tell (CRemovalPolicy::IsUnconfirmedCopy): a volume
//     tells a write-back it failed once, to the flush that asks first, and no flush at a
//     start can show that the copy reached it (the user's version such a copy replaced
//     then comes out of the Trash to its name again, where that name is free); and each the process
//     announced it would make and did not record as made, when the name holds an empty
//     file made since the announcement (CRemovalPolicy::IsAbandonedAnnounced).
// Every place a record names is first found on its volume wherever that is mounted now
// (CRecordedVolumes: a volume may have gone and come back under another device number,
// at another place, on vfat and exFAT with every entry numbered anew), then each folder
// the one way CRecordedFolder does: at its path or renamed within its parent. Where the
// volume's numbers confirm nothing any more, the unique names the program made tie a
// file to the record: a version found at its recorded place is made visible (put back
// or trashed), a copy bearing the ended process's mark goes to the Trash, an unfinished
// file still as its last recorded write left it goes to the Trash; nothing there is
// deleted for good, nor taken for gone because its number changed.
// An entry ends only when what it names is seen in its place (a version at its name or
// in the Trash) or its folder is found and no longer holds it: while its volume is not
// mounted, or the folder of a version away from its name or of an unfinished file
// cannot be looked at, the record is kept for a later start; a volume away is said once
// per process (on a volume that stayed mounted, a folder moved into another folder
// keeps it too). Once the volume the record names went away and is mounted again, and
// such a folder is neither at its path nor renamed beside it (the user deleted it, or
// moved it into another folder, while the volume was away), the entry ends, said once,
// a hidden version by the name it lies under, so that the user can find it. A volume
// known by its place alone is back only where what is mounted there is shown to be it
// (CRecordedVolumes): another volume mounted there keeps every entry on it, as one
// away does; on one shown to be it neither way, what is found is put right, and what
// is not found keeps its entry; either is said once per process for the volume, not
// for each entry.
// A copy or an unfinished file that is found and is to go but cannot be removed (its
// volume came back read-only, no Trash takes it) keeps the record for a later start.
// A copy on a volume that two file systems bear the name of now (a block copy of it
// mounted beside it) is taken back from neither and keeps the record: what stands at
// its path on each and is judged the copy is only marked (CUnconfirmedCopies).
// A folder of copies that cannot be found on a volume that is there (and shown to be
// the one recorded) keeps no record on its own (those are the program's own half
// copies, and their entries end silently while a process runs, so that a folder
// deleted since would keep it for ever); a record kept for another entry looks for it
// again. Every removal is CRemover's: for
// good only what the program provably wrote and nobody changed since, else into the
// Trash. Each step is logged.
// Records the previous version kept apart (".moved", ".journal", ".unfinished") are
// obeyed the same way, set-aside versions first.
// What a run does first is bounded by what it has to do: each volume is looked up once
// per mount table, however many mounts the machine has (Platform::CVolumeKeys); a record
// kept only because its volumes are away is not read again until a mount comes or goes
// (CProcessRecords); each search for a renamed folder, and a run's searches in all,
// read a bounded number of entries (CRecordedFolder::Lookups): an entry whose search ran
// out before it ended is kept, said once, never taken as done, and waits for a later
// run (or, beside more entries than one search reads, until there are fewer).
//
// Keeps no state but which kept entries the process has logged (bounded); any thread.
class CAbandonedSteps {
public:
    CAbandonedSteps() = delete;

    // What putting a version back came to: moved (to its name or the Trash), gone (the
    // recorded folder, found, no longer holds it: the step was finished or never taken),
    // failed (it could go nowhere; it stays where it is), or away (the recorded folder
    // cannot be found now; the version may still lie in it).
    enum class PutBackOutcome { Moved, Gone, Failed, Away };

    // Puts right what ended processes left (see above), and tries again to take back this
    // process's own copies that no flush confirmed (CUnconfirmedCopies::Retry); the number
    // of files removed. stateHome empty: the user's ($XDG_STATE_HOME).
    static int RemoveAbandoned(const std::string& stateHome = std::string());
    // Puts the version `identity`, away from its name as `moved` says, back or into the
    // Trash (see above): for a step whose second half will not come.
    static PutBackOutcome PutBack(const FileIdentity& identity, const CRecordedSteps::Moved& moved);
    // Judges the steps a record's text names (this process's own, as CStepRecord::LiveText
    // gives them) as a start judges an ended process's, and puts right what they name:
    // true when every entry ended (what it names was removed, or is none to remove),
    // false when one is kept (its volume away, a removal that failed, no record).
    // `removed` counts the files removed.
    static bool ObeyText(std::string_view text, int& removed);

private:
    // What became of an unfinished file: deleted for good (provably the program's own,
    // unchanged since it wrote it), removed into the Trash (nothing proves that), gone
    // (its name holds nothing: the copy never reached it, or went since), left (the name
    // holds a file that is none to remove), away (its folder cannot be found now), or failed (it is to
    // go but could not: the volume is read-only, no Trash takes it; or it could not be
    // read to tell: kept for a later start).
    enum class UnfinishedOutcome { Deleted, Trashed, Gone, Left, Away, Failed };
    // The versions of users' files that stay where they are for a later start, by
    // identity and by the place they lie at: copies' clean-up passes over them.
    struct Kept {
        std::set<FileIdentity> versions;
        std::set<std::string> places;
    };

    // PutBack, finding folders through the pass's lookups.
    static PutBackOutcome PutBack(const FileIdentity& identity, const CRecordedSteps::Moved& moved,
                                  CRecordedFolder::Lookups& folders);
    // What obeying a record came to: every entry ended, or some are kept for a later
    // start, all of them because their volumes are away (nothing in it can be done
    // before a mount comes or goes), or for other reasons too.
    enum class Obeyed { Ended, WaitsForVolumes, Kept };
    // Obeys the steps of one ended process's record; not Ended when a version could go
    // nowhere or an entry's folder cannot be found (the record stays; such versions'
    // identities are added to kept).
    static Obeyed Obey(const CRecordedSteps& steps, CRecordedFolder::Lookups& folders, Kept& kept, int& removed);
    // The copies and staged folders of one recorded folder; the number removed. failed
    // is set when a copy that is to go could not be removed (its record is kept).
    static int CleanFolder(const CRecordedSteps::CopyFolder& record, const CRecordedSteps& steps,
                           CRecordedFolder::Lookups& folders, const Kept& kept, bool& failed);
    // Where an unfinished file was looked for (its path now, empty where its folder was
    // not looked at) and, where it was opened to be judged, what it was then; for a
    // copy that was to go and could not, its place as a mark by place names it
    // (CUnconfirmedCopies::PlaceOf; empty where its volume keeps its numbers); for a
    // copy on a volume mounted as two file systems, what stands at its path on each
    // that is judged the copy (CopiesAt).
    struct Judged {
        std::string path;
        bool read = false;
        FileState state;
        std::string place;
        std::vector<CUnconfirmedCopies::Spot> candidates;
    };
    // What stands at the paths of the placed copy `recorded` on each mount of its volume
    // where that is mounted as two file systems (file.candidates), judged as a start
    // judges the copy at its name (CRemovalPolicy::IsUnconfirmedCopy): those judged it.
    // Nothing tells which one holds the recorded copy, and a block copy of the volume
    // holds the same bytes: none is removed or moved.
    static std::vector<CUnconfirmedCopies::Spot> CopiesAt(const FileIdentity& recorded,
                                                          const CRecordedSteps::Unfinished& file,
                                                          const CRecordedSteps& steps);
    // The user's version the placed copy `copy` replaced (the record's "t" line), once
    // the copy's entry was settled as `outcome` says: taken out of the Trash back to the
    // copy's name only where the copy was deleted as provably the program's own,
    // unchanged, or the name holds nothing (a copy trashed because nothing proved that
    // may be the user's save, and a name that holds another file is the user's), only
    // while that name is free, and only the very file the replace put there
    // (CTrash::TakeOut); at the name in the folder where the copy was found (`judged`).
    // A version still where the replace set it aside goes into the Trash where it does not
    // go back to its name: never left hidden. Said in the log either way, with where the
    // version stays.
    static void PutBackReplaced(const FileIdentity& copy, const CRecordedSteps::Unfinished& file,
                                const CRecordedSteps& steps, UnfinishedOutcome outcome, const Judged& judged);
    // One unfinished file; where its number confirms nothing (Evidence::Names), its
    // folder is the one at the recorded path, or renamed beside it, whose entry of that
    // name TrashUnconfirmed would let go. `judged` receives where it was looked for and
    // what was judged.
    static UnfinishedOutcome RemoveUnfinished(const FileIdentity& recorded, const CRecordedSteps::Unfinished& file,
                                              const CRecordedSteps& steps, CRecordedFolder::Lookups& folders,
                                              Judged& judged);
    // Tells CUnconfirmedCopies what became of the placed copy `copy`, judged as `judged`:
    // left (it is to go and could not: by the file it was judged as, and by its place;
    // on a volume mounted as two file systems, at each of its candidates), away (its
    // volume is not mounted, or another stands in its place), or no longer
    // (removed, or none to remove); a copy whose folder could not be looked at on a
    // volume that is there, or that could not be read, stays as it was.
    static void NoteLeft(const FileIdentity& copy, const CRecordedSteps::Unfinished& file, UnfinishedOutcome outcome,
                         const Judged& judged);
    // An unfinished (or announced) file, its entry `key`, that could not be read (errno
    // `error`: a failing disk) when it was to be judged: it stays, and so does its
    // record; said once per process.
    static UnfinishedOutcome CannotCheck(const std::string& key, const std::string& path, int error);
    // The file an ended process announced at the recorded path and did not record as
    // made: the empty file it made there, when the policy lets it go, is moved to the
    // Trash (said in words); where there is none, its entry just ends.
    static UnfinishedOutcome RemoveAnnounced(const std::string& recordedPath, const CRecordedSteps::Announced& file,
                                             CRecordedFolder::Lookups& folders);
    // One unfinished file whose number confirms it, found open as `opened` in the open
    // folder at path: deleted through CRemover when the policy lets it go (trashed where
    // it changed since its last recorded write).
    static UnfinishedOutcome RemoveConfirmed(int folder, int opened, const std::string& path,
                                             const FileIdentity& recorded, const CRecordedSteps::Unfinished& file,
                                             const CRecordedSteps& steps);
    // One unfinished file whose number confirms nothing (Evidence::Names), found open as
    // `opened` in the open folder at path: into the Trash when the policy lets it go.
    static UnfinishedOutcome TrashUnconfirmed(int folder, int opened, const std::string& path,
                                              const FileIdentity& recorded, const CRecordedSteps::Unfinished& file,
                                              const CRecordedSteps& steps);
};

} // namespace ZelvioLib
