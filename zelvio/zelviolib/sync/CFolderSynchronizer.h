#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/sync/CConflictResolver.h"
#include "zelviolib/operations/CCopyPipeline.h"
#include "zelviolib/sync/CFolderItemList.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/sync/CListingReadAhead.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/model/IFileSystem.h"
#include "zelviolib/sync/SyncDefs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Platform {
class ICanceled;
class IProgress;
} // namespace Platform

namespace ZelvioLib {

class CDiskSpaceEstimator;
class CFileInfo;
class CFolderItemFilter;
class CStagedFile;
class CSyncProgress;
class IFileSystem;

// Brings pairs of folders into agreement. For each pair it walks both trees side by
// side in one merged name order, copies what exists on one side only to the other
// (where the direction allows), walks into folders found on both sides, and hands
// every name that differs to the conflict rule. Nothing is ever deleted because it is
// missing on the other side.
//
// A run has two passes over the same pairs: an estimation pass that only counts
// (bytes and items for the progress bar; bytes per destination volume, conflicts
// included, for the free-space check), then the copy pass.
//
// What a run guarantees:
//   - Names are compared ordinally; "A.txt" and "a.txt" are two files.
//   - Listings leave out symbolic links (never followed, never carried: each one on a
//     side the direction copies from, unless the other side has the same link, is
//     entered in the log as not copied, with its target) and refuse, with a log entry,
//     entries whose names are "", ".", "..", contain '/' or NUL, or occur twice.
//   - A copy is written under a temporary name in its destination folder, given the
//     source's last-write time, and renamed into place only when complete, never over
//     an entry that turned up meanwhile. A failed or cancelled copy, or a lost peer,
//     leaves no partial file under a real name.
//   - A folder copied takes its source's permission bits once filled; while it is
//     filled it has them with the owner's added (the others never get more), and one
//     left so by a run cut short takes the source's in a later run that finds it.
//   - A conflict rule that keeps one side copies the winner under a temporary name
//     first, then moves the loser to the Trash (its volume's file system deletes that
//     way), then renames the winner into place.
//   - Everything the run passes over (a failed copy, a folder that cannot be listed, a
//     refused name, a failed rename or delete of a conflict) is entered in the log and
//     ends the run with SuccessWithFailures.
//
// The copy pass keeps several small files (and the folders they go into) in flight at
// once on worker threads, so that their calls to the peer overlap; what each copy
// records (log entries, progress, failures) is taken in the order of the walk, so the
// log, the trees and the totals are those of copies made one after another. A copy
// that fails while others run beside it is made again alone once they have ended, so
// that its entry carries the error of its own call. Conflicts and large files are
// handled alone, as before. The listings are read ahead of the walk, several at a time
// and down through every level, in the order the walk will need them.
//
// A synchroniser is built, configured and run by one thread; no lock. The file
// systems, the progress sink and the cancel source are not owned and must live
// through the run.
class CFolderSynchronizer : public virtual Base::Object {
public:
    using PairList = Base::List<Base::SmartPtr<CFolderPair>>;

    CFolderSynchronizer();

    // A null pair throws ArgumentNullException "Argument FolderPair is NULL".
    void AddFolderPair(Base::SmartPtr<CFolderPair> pair);
    // Bits SyncLeftToRight and SyncRightToLeft (SyncDefs.h); both after construction.
    void set_SyncDirection(int value) { syncDirection = value; }
    // MakeCopies after construction.
    void set_ConflictResolution(ConflictResolution value) { conflictResolution = value; }
    void set_ConflictResolver(Base::SmartPtr<CConflictResolver> value) { conflictResolver = value; }
    // The prefix of the progress text of a copy from this PC; a null value throws
    // ArgumentNullException "Argument val is NULL".
    void set_SendingStr(Base::String value);
    // How many copies of small files the copy pass keeps in flight; 1 copies one file
    // after another on the calling thread. kDefaultPipelineDepth after construction.
    void set_PipelineDepth(unsigned value) { pipelineDepth = value < 1 ? 1 : value; }
    static constexpr unsigned kDefaultPipelineDepth = 128;
    // How many listings are read at once ahead of the walk; 0 lists each folder only
    // when the walk reaches it. kDefaultListingDepth after construction.
    void set_ListingDepth(unsigned value) { listingDepth = value; }
    static constexpr unsigned kDefaultListingDepth = 32;
    Base::SmartPtr<CSyncLog> get_SyncLog() const { return syncLog; }
    const Base::String& get_SpaceMessage() const { return spaceMessage; }
    // What the copy pass of the last whole estimate has not settled yet (not counted
    // while no estimate of this object is whole): the files on one side only that the
    // direction copies, and the versions the conflict rule copies over or beside the
    // other side's, in each direction. A run that ends ConnectionLost marks its log
    // with it.
    CopiesLeft get_CopiesLeft() const;

    // The whole two-pass run over the pairs, with a fresh log. Left folders on
    // localFileSystem count as this PC's (copies from there are sent). progress and
    // canceled may be null; a null file system throws ArgumentNullException
    // "Argument LocalFileSystem is NULL" / "Argument RemoteFileSystem is NULL".
    // Result: NotEnoughSpace (nothing copied), Canceled, ConnectionLost (a call to the
    // peer failed; the log holds what was done, and is marked with what was not),
    // Success or SuccessWithFailures.
    SyncResult SynchronizeFolders(Platform::IProgress* progress, Platform::ICanceled* canceled,
                                  IFileSystem* localFileSystem, IFileSystem* remoteFileSystem);

    // The steps of a run, for the passes and the conflict rules. Each pass-dependent
    // operation only counts while estimating.

    // Both passes over the pairs, with the run's objects already set.
    virtual SyncResult SynchronizeFolderPairs();
    // The walk of one pair of folders. Nulls throw "Argument LeftFolder is NULL" /
    // "Argument RightFolder is NULL".
    virtual void Sync(CFolder* leftFolder, CFolder* rightFolder);
    // The filtered, sorted, checked listing of a folder; null when it cannot be read.
    // A null folder throws "Argument folder is NULL".
    virtual Base::SmartPtr<CFolderItemList> GetItems(CFolder* folder);
    // Bytes of every file below the folder (unfiltered, excluded sub-folders left
    // out). A null folder throws "Argument Folder is NULL".
    virtual std::uint64_t GetItemSize(CFolder* folder);
    // A file's size, a folder's as above, 0 for a marker. Null: "Argument Item is NULL".
    virtual std::uint64_t GetItemSize(CFolderItem* item);
    // Copies a file or a folder missing in destFolder; 1 when done (a marker is).
    // Nulls throw "Argument Item is NULL", "Argument SourceFolder is NULL",
    // "Argument DestFolder is NULL".
    virtual int CopyItem(CFolderItem* item, CFolder* sourceFolder, CFolder* destFolder, int trackProgress);
    // Copies the file under its own name; refuses (and logs) when the name is taken.
    // Nulls throw "Argument File is NULL", "Argument SourceFolder is NULL",
    // "Argument DestFolder is NULL".
    virtual int CopyFile(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder, int trackProgress);
    // Creates the folder in destBaseFolder and copies its contents; an existing folder
    // is a failure, not a merge. 1 also when some contents failed (they are logged).
    // Nulls throw "Argument Folder is NULL", "Argument SourceBaseFolder is NULL",
    // "Argument DestBaseFolder is NULL".
    virtual int CopyDir(CFolder* folder, CFolder* sourceBaseFolder, CFolder* destBaseFolder, int trackProgress);
    // 1 when the folder is on this PC (or the run has no local file system).
    virtual int IsLocalFolder(CFolder* folder);

    // Applies the rule to a name that differs on the two sides: 1 when settled or left
    // alone as the rule says, 0 when an action failed (and was logged). Nulls throw
    // "Argument LeftItem is NULL", "Argument RightItem is NULL", "Argument LeftFolder
    // is NULL", "Argument RightFolder is NULL".
    virtual int HandleConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                               CFolder* rightFolder, ConflictResolution rule);
    // "<base> - Copy <k><extension>" free on both sides (a copy name counts on from
    // its number); null when none of 501 candidates is free. Nulls throw
    // "Argument ItemName is NULL", "Argument LeftFolder is NULL", "Argument RightFolder
    // is NULL".
    virtual Base::String GetCopyName(const char16_t* itemName, CFolder* leftFolder, CFolder* rightFolder);
    // The item of exactly that name in a fresh listing of the folder, or null. Nulls
    // throw "Argument ItemName is NULL", "Argument Folder is NULL".
    virtual Base::SmartPtr<CFolderItem> GetItem(const char16_t* itemName, CFolder* folder);
    // Deletes the item of folder through folder's file system (to the Trash); a
    // marker gives 0. Nulls throw "Argument Item is NULL", "Argument Folder is NULL".
    virtual int DeleteItem(CFolderItem* item, CFolder* folder);

protected:
    ~CFolderSynchronizer() override;

    // How one staged file copy went.
    struct CopyOutcome {
        DWORD readError = 0;
        DWORD writeError = 0;
        std::uint64_t bytes = 0;
        // Cancelled before it began: nothing to record, as for an item the walk never
        // reached.
        bool notStarted = false;
    };

    // Sets the run's objects and a fresh record of what was reported.
    void BeginRun(Platform::ICanceled* canceledSource, IFileSystem* local, IFileSystem* remote);
    void RunPass(bool estimatingPass);
    bool IsCanceled();
    SyncResult FinalResult();
    // Puts what the run wrote on each PC on its devices before the run is told done:
    // one flush per PC's file system for the whole run (IFileSystem::FlushWrites), each
    // copy judged by its own volume (IFileSystem::GetFlushError). The copies a flush
    // could not confirm are failures in the log, with their volume's error, and are
    // taken back from their names (by the file system that recorded them, else here:
    // TakeBack), so that the next run copies them again
    // rather than finding them equal to their sources. A lost link throws IOException,
    // as any call to the other PC does, once the copies of that way are failures in the
    // log: no flush can confirm them any more.
    void SettleWrites();
    void SettleWrites(IFileSystem* fileSystem, int sent);
    // The same once the link went: what this PC received is settled as above; what the
    // other PC took no flush can confirm any more (a peer that flushes takes back, at its
    // link's end or its next start, what none confirmed), so each such copy is a failure
    // in the log. A peer of an earlier version took each at its close, as it tells.
    void SettleWritesOfALostLink();
    // Removes each copy from its name as DeleteFile_ removes a file at a user's name (to
    // the Trash), while the name still holds that copy as far as a listing tells: a file
    // of the size copied, whose last-write time is the one the copy was given, within
    // the volume's time unit and never less than FAT's two seconds (a peer does not tell
    // its unit). Anything else there is a later save. What cannot be removed is said in
    // the process log.
    static void TakeBack(IFileSystem* fileSystem, const std::vector<CSyncLog::Unsettled>& copies);

    int estimating = 1;
    Base::SmartPtr<PairList> folderPairs;
    int syncDirection = SyncBothWays;
    ConflictResolution conflictResolution = ConflictResolution::MakeCopies;
    Base::SmartPtr<CConflictResolver> conflictResolver;
    Base::SmartPtr<CFolderItemFilter> itemFilter;
    Base::SmartPtr<CSyncProgress> syncProgress;
    Base::SmartPtr<CDiskSpaceEstimator> diskSpaceEstimator;
    Platform::ICanceled* canceled = nullptr;
    Base::String SendingStr;
    Base::String ReceivingStr;
    Base::String CopyStr;
    IFileSystem* localFileSystem = nullptr;
    IFileSystem* remoteFileSystem = nullptr;
    Base::SmartPtr<CSyncLog> syncLog;
    Base::String spaceMessage;
    // Failures entered in the log during this run.
    int failureCount = 0;
    // Whether syncProgress holds a whole estimate: its passes went through.
    bool estimateWhole = false;
    // Files counted by the measures of folders (GetItemSize) so far: the estimate of a
    // folder to copy takes the files its measure adds.
    std::uint64_t filesMeasured = 0;

private:
    // The listing; the paths of entries that are refused are added to `refused` and
    // the names of the symbolic links, which are never listed, to `links` (each when
    // given).
    Base::SmartPtr<CFolderItemList> ListItems(CFolder* folder, Base::List<Base::String>* refused,
                                              Base::List<Base::String>* links = nullptr);
    static bool IsUsableFolder(CFolder* parent, CFolder* folder);
    // Deletes (and logs) those of a listing's temporary entries that are older than a
    // day; empties the list. Nothing for a null list.
    void RemoveStaleStaging(CFolder* folder, IFileSystem::FileInfoList* staging);
    // Reads the pass's listings ahead of its walk, from the folder pairs down.
    void StartReadAhead();
    // Whether the walk measures the node's folder (the estimate of a folder on one side
    // only) rather than listing it.
    bool IsMeasured(const CListingReadAhead::Node& node) const;
    // Lists the folder whole as the measure of its size reads it.
    void ReadWhole(CFolder* folder, CListingReadAhead::Listing& contents);
    // The folders the walk will go into below a node whose listings are in, in the
    // order it goes: pairs found on both sides, and the folders on one side that it
    // copies (their contents are listed) or, estimating, measures (read whole).
    std::vector<CListingReadAhead::Node> WalkedBelow(const CListingReadAhead::Node& node,
                                                     const CListingReadAhead::Listing* listings) const;
    // Lists a side of a walk or a folder copy and logs what cannot be listed or is
    // refused there (with `once`, only the first time in the run); null when the
    // folder cannot be listed. The names of its symbolic links go to `links`.
    Base::SmartPtr<CFolderItemList> ListSide(CFolder* folder, CFolder* otherFolder, bool once,
                                             Base::SmartPtr<Base::List<Base::String>>& links);
    // Enters the links of folder that are not carried to destFolder as items not
    // copied, leaving out names that are links in destFolder too (`linksThere`, may
    // be null). With `once`, each only the first time in the run.
    void ReportLinks(CFolder* folder, CFolder* destFolder, const Base::List<Base::String>& links,
                     const Base::List<Base::String>* linksThere, bool once);

    // A conflict left as it was, entered in the log's list of them; returns result.
    int LeaveConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder,
                      int result);
    // A failed copy (or the step of a conflict that blocked one), entered once. While
    // copies are in flight the entry waits its turn behind them.
    void LogFailure(int sent, const Base::String& sourcePath, DWORD sourceError, const Base::String& destPath,
                    DWORD destError);
    // A copy made with the last-write time `lastWrite` (its source's), entered in the
    // log as copied.
    void LogCopied(int sent, const Base::String& sourcePath, const Base::String& destPath, std::uint64_t bytes,
                   const FILETIME& lastWrite);
    // Runs entry now, or in walk order behind the copies in flight.
    void Record(std::function<void()> entry);
    // A copy of a file the estimate counted (trackProgress nonzero) has ended, in
    // place or failed and logged.
    void CountSettled(int trackProgress, CFileInfo* file);
    void EnterFailure(int sent, const Base::String& sourcePath, DWORD sourceError, const Base::String& shownDest,
                      DWORD destError);
    bool Pipelined() const { return pipeline != nullptr && unpipelined == 0; }
    // The copy pass with several copies in flight (pipelineDepth > 1).
    void RunPipelinedPass();
    // Copies a small file on a worker; its outcome is recorded in walk order.
    void QueueFileCopy(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder, int trackProgress);
    // The worker's part: stages and places the copy, recording nothing. 1 when in place.
    int StageAndPlace(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder, CopyOutcome& outcome);
    // Creates the folder on a worker and walks the source folder on, its contents
    // queued behind the creation (and dropped when it fails).
    int QueueDirCopy(CFolder* folder, CFolder* sourceBaseFolder, IFileSystem* destFs, const Base::String& destPath,
                     int trackProgress);
    // A path below the folder being staged, as it will be named once in place.
    Base::String ShownPath(const Base::String& path) const;
    bool FirstReport(const Base::String& key);

    // Writes the file's contents into a staged file beside destPath, with the
    // file's last-write time; the handles are closed when it returns. 0 on failure,
    // with the staged file discarded.
    int StageCopy(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder, CStagedFile& staged,
                  int trackProgress, CopyOutcome& outcome, bool showText = true);
    // Stages a copy of the file in destFolder, then runs makeRoom (when given; it logs
    // its own failure and returns false to give up) and puts the copy in place under
    // the file's name. 1 when the copy is in place; every failure is logged.
    int PlaceFileCopy(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder, int trackProgress,
                      const std::function<bool()>& makeRoom);
    // True when the source, read whole (bytesRead), still has the listing's size and
    // last-write time.
    static bool IsUnchanged(CFileInfo* listed, IFileSystem* fs, const Base::String& path, std::uint64_t bytesRead);
    // A file larger than this, between two file systems (in a run between the PCs, one
    // of them is the peer's), is copied as CopySections copies it. Two runs: more keep
    // more calls in flight but write the one destination file from more threads at
    // once, which its volume serialises (they spin on the file's lock) at a cost in
    // processor time larger than what they gain.
    static constexpr std::uint64_t kSectionedCopyBytes = 16u << 20;
    static constexpr unsigned kCopySections = 2;
    static bool CopiesInSections(CFileInfo* file, CFolder* sourceFolder, CFolder* destFolder);
    // Copies a large file as kCopySections runs of whole blocks at once, each on its
    // own thread with its own handles on the source and on the staged file (input and
    // output serve the first run), so that that many calls are in flight where one
    // call at a time would wait a round trip per block. The last run reads to the end
    // of the source as CopyContents does; a run that ends early (the source shrank)
    // fails the copy as a changed source. Progress ticks on the calling thread. A
    // failure or cancellation stops every run at its next block; an exception of a run
    // is thrown once all have ended.
    int CopySections(CFileInfo* file, HANDLE input, HANDLE output, IFileSystem* sourceFs, IFileSystem* destFs,
                     const Base::String& sourcePath, CStagedFile& staged, int trackProgress, CopyOutcome& outcome);
    // What the runs of one CopySections share, and one run of it (index run).
    struct SectionedCopy;
    void CopySection(SectionedCopy& copy, std::size_t run);
    // Copies to the end of the source; listedSize is the size the listing gave it.
    int CopyContents(HANDLE source, HANDLE dest, IFileSystem* sourceFs, IFileSystem* destFs, std::uint64_t listedSize,
                     int trackProgress, CopyOutcome& outcome);
    void ShowCopyText(CFolder* sourceFolder, CFolder* destFolder, const Base::String& name);
    // Copies folder's contents into the new folder destPath on destFs.
    int CopyDirTo(CFolder* folder, CFolder* sourceBaseFolder, IFileSystem* destFs, const Base::String& destPath,
                  int trackProgress);
    // Copies what folder holds into the new folder newDest.
    int CopyContentsOf(CFolder* folder, CFolder* newDest, int trackProgress);
    // Gives the folder destPath the permission bits `attributes` carries (nothing when
    // it carries none) once everything queued for it since the step `since` has ended
    // (pipelined: on a worker, the walk going on; else now).
    void GiveFilledFolderMode(IFileSystem* destFs, const Base::String& destPath, DWORD attributes,
                              const CCopyPipeline::StepRef& since);
    // After the walk through a pair of folders found on both sides: one that a copy cut
    // short left with the bits it was filled with (CFileAttributes::IsLeftFilling),
    // the other side being its source as the direction allows, takes the source's
    // bits, as the copy would have given them had it ended. Nothing while estimating
    // or once cancelled (it may not be filled yet).
    void FinishLeftFilling(CFolder* left, CFolder* right);

    // Conflict rules of the copy pass.
    int HandleAskUser(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder);
    int MakeCopies(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder);
    int UseNewest(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder);
    // The winner replaces the loser of the same name in loserFolder.
    int ReplaceItem(CFolderItem* winner, CFolder* winnerFolder, CFolderItem* loser, CFolder* loserFolder);
    int ReplaceWithFile(CFileInfo* winner, CFolder* winnerFolder, CFolderItem* loser, CFolder* loserFolder);
    int ReplaceWithFolder(CFolder* winner, CFolder* winnerFolder, CFolderItem* loser, CFolder* loserFolder);
    // Puts incoming (from sourceFolder) under its name in destFolder, where the local
    // item of that name is renamed to copyName first.
    int ReplaceAside(CFolderItem* incoming, CFolder* sourceFolder, CFolderItem* local, CFolder* destFolder,
                     const Base::String& copyName);
    // Renames an item to its copy name before the other side's version takes its name.
    int RenameAside(CFolderItem* item, CFolder* folder, const Base::String& copyName, CFolder* otherFolder);
    // The rule's handling of a conflict in the copy pass.
    int ApplyRule(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder,
                  ConflictResolution rule);
    // Which versions of a conflict a rule copies to the other side, as the direction
    // allows: the left one to the right, the right one to the left. A question
    // (AskUser) or a rule that leaves it copies neither.
    struct ConflictWays {
        bool toRight = false;
        bool toLeft = false;
    };
    ConflictWays WaysOf(CFolderItem* leftItem, CFolderItem* rightItem, ConflictResolution rule) const;
    // The estimate of a conflict under the rule: its size for the progress bar, the
    // bytes each side will receive (the free-space check must hold the winner's copy
    // while the loser still exists), and the files it copies in each direction.
    void EstimateConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder, CFolder* rightFolder,
                          ConflictResolution rule);
    // An item's size (GetItemSize) and the files it holds: 1 for a file, those its
    // measure counted for a folder.
    struct ItemMeasure {
        std::uint64_t bytes = 0;
        std::uint64_t files = 0;
    };
    ItemMeasure Measure(CFolderItem* item);
    bool Allows(int directionBit) const { return (syncDirection & directionBit) != 0; }
    // Whether two files' last-write times count as one under the current tolerance.
    bool SameTime(CFolderItem* leftItem, CFolderItem* rightItem) const;

    unsigned pipelineDepth = kDefaultPipelineDepth;
    unsigned listingDepth = kDefaultListingDepth;
    // The listings of the pass read ahead of the walk (null outside a pass).
    std::unique_ptr<CListingReadAhead> readAhead;
    // The copy pass's steps in flight (null outside a pipelined copy pass).
    std::unique_ptr<CCopyPipeline> pipeline;
    // The creation of the folder the walk is copying into, when it is still in flight.
    CCopyPipeline::StepRef copyGuard;
    // Nonzero while a conflict is handled: everything then runs on this thread, alone.
    int unpipelined = 0;
    // The time tolerance of the folder pair whose conflict is being handled.
    ULONGLONG timeTolerance = 0;
    std::set<std::u16string> reported;
    // While a folder is copied under a temporary name to replace another entry: that
    // name and the one it will take.
    Base::String stagingFolder = Base::String::Null();
    Base::String finalFolder = Base::String::Null();
    // The copies made into that folder, entered in the log when it takes its name.
    struct StagedCopy {
        int sent;
        Base::String sourcePath;
        Base::String destPath;
        std::uint64_t bytes;
        FILETIME lastWrite;
    };
    std::vector<StagedCopy> stagedCopies;
};

} // namespace ZelvioLib
