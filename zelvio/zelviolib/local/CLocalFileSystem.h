#pragma once
#include "base/SmartPtr.h"
#include "zelviolib/local/CJudgedFolder.h"
#include "zelviolib/local/CLastError.h"
#include "zelviolib/local/CPathLocks.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CUnflushedVolumes.h"
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/model/IFileSystem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ZelvioLib {

class CCreatedFileTracker;
class CFileHandleTable;
class CFileOpenFlags;
class CMadeFolders;
class CPlacedCopies;
class CStagedCopies;
class CStagingAnnouncement;
class CFileStatus;
class CFolderListing;
class COpenFile;

// This PC's file system, over the Linux file functions. Each CLocalSystem owns one;
// one process-wide instance executes the file-system calls the peer sends.
//
// What it guarantees, because the peer's calls end here:
//   - Paths must be absolute, without "." or ".." components. Names are bytes:
//     names that are not valid UTF-8 and names with '\' or ':' round-trip exactly.
//   - Only files and folders are opened. FIFOs, sockets and devices are never
//     opened (they could block a caller for ever or drive hardware) and never
//     listed; nothing on a kernel interface file system (proc, sysfs, ...) is
//     opened or listed, and listings leave out mount points of kernel, memory and
//     container file systems (bind mounts and sub-volumes of real ones are listed).
//   - The listing of a volume's root leaves out its trash folders (.Trash,
//     .Trash-<uid>) and lost+found.
//   - Symbolic links are listed as what they are (reparse point, not a folder) and
//     never followed: not into folders, not when opening, not when changing
//     attributes.
//   - Each call on a path opens the folder that holds its last name once, judges that
//     folder (CJudgedFolder) and acts on the name in it with openat-family calls; the
//     path is never walked again, so a link swapped on the way meanwhile changes
//     nothing. A move judges both folders and renames between the two descriptors.
//   - Handles are ids in a table, never descriptors; an unknown id is refused.
//   - Moves never replace an existing entry; a file moved to another volume is
//     copied, flushed, put in place and only then deleted at its origin.
//   - Deletions go to the freedesktop Trash of the entry's volume (any mount, a
//     tmpfs included), and are permanent only on a volume where no Trash can be made
//     or reached. A Trash that refuses the entry fails the deletion: a folder that
//     holds a Trash (the home folder, ~/.local) with ERROR_ACCESS_DENIED, a Trash
//     merely out of room with ERROR_DISK_FULL (unless the entry is an empty file). A
//     drive root is never deleted. A permanent deletion of a folder never crosses
//     into another mounted volume, and one that fails has deleted nothing. The
//     program's own temporary entries are deleted for good: a copy this file system
//     staged and remembers, or put in place while a step may take it back (a folder
//     being filled to replace another, a copy ahead of its turn) and takes back under
//     such a name, unchanged since it wrote it (CStagedCopies, CPlacedCopies); a file
//     under such a name without that proof goes to the Trash. A copy put in place
//     anywhere else costs nothing to remember: nothing takes it back. A folder it made and takes back keeps
//     for the Trash only what it did not write (CRemover::TakeBackFolder).
//   - Times are exact to 100 ns; creation times are read but cannot be set.
//   - The permission bits travel in the attribute word and are restored by
//     CreateFile_ and SetFileAttributes_ (never set-user-id and the like).
//
// GetLastError gives the Win32 code of the calling thread's last operation on it. The
// object has no lock of its own: any number of threads may use it at once, each told
// its own calls' errors (CLastError).
class CLocalFileSystem : public virtual IFileSystem {
public:
    CLocalFileSystem();
    // Closes the descriptors still open; created files are not deleted (only
    // DeleteCreatedFiles does that).
    ~CLocalFileSystem() override;

    // When set, the folders through which the running system shows itself (/proc, /sys,
    // /dev, /run; CSystemInterfacePaths) read as missing on every call, also when a
    // folder link on the way leads into them. Set on the instance that serves the peer.
    void set_HidesSystemInterfaces(bool hides) { hidesSystemInterfaces = hides; }
    // Whether FlushWrites covers what is written through this instance (set by default).
    // The instance shared by the peers' sessions leaves it to each session, which keeps
    // the volumes of its own writes (NoteWriting, FlushWrites(volumes)):
    // one peer's flush neither waits on nor reports another's writes. Only files opened
    // for writing hold a volume: a folder made alone (a check that a folder can be
    // written, a new folder in the file window) keeps nothing open on it.
    void set_TracksWrites(bool tracks) { tracksWrites = tracks; }
    // The file behind handle, opened at path, is to be written when its open allows it:
    // its volume goes into `into`, whose flush its failed writes and close fail too. The
    // volume's number there; 0, nothing noted, for an unknown handle or one that writes
    // nothing.
    std::uint32_t NoteWriting(HANDLE handle, const char16_t* path, const std::shared_ptr<CUnflushedVolumes>& into);
    // FlushWrites of the volumes in `volumes`; `outcome`, when given, receives how each
    // volume's flush went. Fails with the first volume's error. Every flush also tries
    // again what earlier ones could not take back (CUnconfirmedCopies::Retry).
    BOOL FlushWrites(CUnflushedVolumes& volumes, Unconfirmed unconfirmed,
                     std::vector<CUnflushedVolumes::Flushed>* outcome = nullptr);
    // RenameFile, PlaceCopyAhead and ReplaceFile for the peer's session: a copy staged
    // here that takes a name of the user's is recorded for the session's batch `batch`
    // (CUnflushedVolumes::Placing) before it takes it, as this file system records its
    // own copies for its own batch; null for a peer whose batches have no flush.
    BOOL RenameFile(const char16_t* existing, const char16_t* renamed, CUnflushedVolumes* batch);
    BOOL PlaceCopyAhead(const char16_t* from, const char16_t* dest, CUnflushedVolumes* batch);
    BOOL ReplaceFile(const char16_t* from, const char16_t* dest, CUnflushedVolumes* batch);

    // Closes and deletes every file created with CREATE_ALWAYS whose handle is still
    // open (files left half-written by a peer that went away). Returns 1.
    virtual BOOL DeleteCreatedFiles();

    using FileIdentity = ZelvioLib::FileIdentity;
    // The identity of the file behind an open handle, as its open read it; false for an
    // unknown or closed handle.
    bool GetFileIdentity(HANDLE handle, FileIdentity& identity);
    // The identity of name in folderFd (flags as statx takes them; the name is never
    // followed through a symbolic link) and whether it is a regular file; 0 or the
    // errno value.
    static int ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity, bool& regular);
    // True when the open that gave handle made its file (CREATE_NEW, or CREATE_ALWAYS or
    // OPEN_ALWAYS where nothing was); false for an unknown handle.
    bool WasCreated(HANDLE handle);
    // CreateFile_ for the peer: a file the open makes under a name of the user's
    // (CRemovalPolicy::RecordsUnfinished) is announced in the record of steps before it
    // is made (CUnfinishedFiles::Announce), so that an end of this process before
    // BeginUnfinished recorded it leaves nothing the next start does not find; an open
    // whose announcement cannot be recorded makes nothing and fails with the record's
    // error.
    HANDLE CreatePeerFile(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                          DWORD creationDisposition, DWORD flagsAndAttributes);
    // Holds, marks and records the file behind handle, which its open made at path, as
    // unfinished until FinishUnfinished (CUnfinishedFiles), so that a crash of this
    // process does not leave it half-written; begun false when it is not covered. 0, or
    // the Win32 error with which its record could not be written: then the file must
    // not be written, and it is taken back here while it is as its open made it (its
    // announcement ends then; one that cannot be taken back stays announced, for the
    // next start).
    DWORD BeginUnfinished(HANDLE handle, const char16_t* path, const FileIdentity& identity, bool& begun);
    // How a close went beyond its result (CloseFile with a Closing).
    struct Closing {
        // Every write through the handle went through and the close reported no late
        // write error (a volume whose driver went away reports it there); for a file
        // begun as unfinished, the file could also still be looked at once closed.
        bool complete = true;
        // GetWriteProof, read before the close where it is wanted; 0 otherwise.
        long long writeProof = 0;
    };
    // Whether a close reads the proof of the last write (Closing::writeProof): only a
    // caller that may remove the file afterwards needs it, and it costs a look at the
    // file's volume.
    enum class WriteProof { Unneeded, Wanted };
    // When a close puts what was written on the device: with the batch the file belongs
    // to (FlushWrites), or before it tells the file complete (a file written under its
    // final name, told complete on its own).
    enum class Flush { WithBatch, AtClose };
    // CloseFile, telling in `closing` whether the file is complete. A file begun as
    // unfinished under *unfinished (BeginUnfinished) is finished (its mark and record
    // go) only when it is: on its device, and recorded so; otherwise it stays marked and
    // recorded, a half file for the caller to remove (or, when that cannot be done, the
    // next start), and a close that went through but cannot confirm the file fails with
    // the error that tells why. A null `unfinished` finishes nothing (a file whose writer
    // went away is no complete file). Flush::AtClose puts a written file on its device
    // (a file this open made with its name) before it is told complete, also when it
    // was not begun as unfinished; a file begun so always is.
    BOOL CloseFile(HANDLE handle, const FileIdentity* unfinished, Closing& closing, WriteProof proof,
                   Flush flush = Flush::WithBatch);
    // The bytes a read at the handle's position can give now (0 at or past the end);
    // false for an unknown handle. Leaves the last error alone.
    bool GetReadableBytes(HANDLE handle, ULONGLONG& bytes);
    // The change time the file behind handle was left with by the last write through
    // this file system (any of its handles on a copy staged here), as proof that nobody
    // wrote the file since (CRemovalPolicy::ProofOfOwnWrite): 0 when not known, and
    // where a later write could leave the time as it was (whole seconds, FAT, FUSE and
    // network volumes).
    long long GetWriteProof(HANDLE handle);
    // How DeleteFileIfSame removes the file: as the program's own (CRemover: for good
    // when unchanged since it was written here, else the Trash), or into the Trash.
    enum class Removal { Unlink, Trash };
    // Removes the file at path only while that name, not followed through a symbolic
    // link, still is the regular file of that identity; otherwise fails with
    // ERROR_FILE_NOT_FOUND and leaves whatever the name holds now; where the name or the
    // folder it lies in is on another device than the file's (its volume went, and the
    // path leads elsewhere now: at the volume's root, into the folder it was mounted on),
    // with ERROR_PATH_NOT_FOUND: that is no sign the file is gone. For files a caller
    // identified when it made or opened them (the program's own temporary files, a lost
    // peer's partial files). `changed` is the change time its last write here left (0:
    // the one a copy staged here keeps, else unknown). The check and the removal name
    // the entry in the same open folder and hold the path's lock (CPathLocks) that
    // renames and replaces of the name hold too.
    BOOL DeleteFileIfSame(const char16_t* FileFullPath, const FileIdentity& identity,
                          Removal removal = Removal::Unlink, long long changed = 0);

    Base::SmartPtr<DriveRootList> GetDriveRoots() override;
    Base::SmartPtr<DriveList> GetDrives() override;
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* DriveRoot) override;
    Base::String ExpandEnvironmentVariables(const char16_t* Text) override;
    HANDLE CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                       DWORD creationDisposition, DWORD flagsAndAttributes) override;
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) override;
    BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) override;
    BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                           DWORD moveMethod) override;
    BOOL SetFileTime_(HANDLE handle, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                      const FILETIME* lastWriteTime) override;
    BOOL CloseFile(HANDLE handle) override;
    // A null path throws ArgumentNullException "Argument FileFullPath is NULL".
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* FileFullPath) override;
    BOOL DeleteFile_(const char16_t* FileFullPath) override;
    BOOL RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) override;
    // A copy put ahead of its turn is known as this file system's own (CPlacedCopies)
    // until taken back, or until every copy that holds the copies ahead open has ended
    // (BeginCopiesAhead, EndCopiesAhead); the peer's copies ahead are held open by its
    // connection (CPeerFileSession).
    BOOL PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) override;
    void BeginCopiesAhead() override;
    void EndCopiesAhead() override;
    // Flushes the volumes written to through this file system (files opened for
    // writing) since the last flush (CUnflushedVolumes), each judged on its own.
    BOOL FlushWrites(Unconfirmed unconfirmed) override;
    // The error of the volume the file at path was written on, by its folder (followed
    // through renames of the folder made here), in the batch the last FlushWrites ended.
    DWORD GetFlushError(const char16_t* path) override;
    // True: the copies it staged and placed are recorded until confirmed, and taken back
    // by it (CUnflushedVolumes).
    bool TakesBackUnconfirmed() override { return true; }
    // The entry's identity and change time as statx reads them, on a volume that keeps
    // its files' numbers while mounted (Platform::MountedVolume::numbersLast); a file
    // the lookups hide (a copy left to take back) has none.
    bool GetChangeStamp(const char16_t* path, ChangeStamp& stamp) override;
    DWORD GetFileAttributes_(const char16_t* FileOrDirName) override;
    BOOL SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) override;
    BOOL FolderExists(const char16_t* DirFullPath) override;
    BOOL CreateFolder(const char16_t* DirFullPath) override;
    // A folder goes to the Trash (deleted for good only on a volume without one),
    // whatever its name; a folder this file system made and then gave one of the
    // program's own names to take it back (or made under one) goes as
    // CRemover::TakeBackFolder takes it: the copies it put in place there and the
    // folders it made there go while they are as it left them, and only what is not
    // its own goes to the Trash.
    BOOL DeleteFolder(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* DirFullPath) override;
    // GetFiles (folders false) or GetSubFolders in two steps, for a caller that counts
    // the folder's entries in between (CFolderListing::Count): the folder is judged and
    // opened here, once; List then lists what that descriptor reads. Null, with the last
    // error set, where GetFiles would fail.
    Base::SmartPtr<CFolderListing> OpenListing(const char16_t* DirFullPath, bool folders);
    // What the listing reads (within its count, when it was counted); null with the last
    // error set when a read of the folder failed.
    Base::SmartPtr<FileInfoList> List(CFolderListing& listing);
    // The same entries, each handed to `each` as it is read rather than kept (an answer
    // made straight from the folder); FALSE with the last error set when a read of the
    // folder failed, after the entries read until then were handed over.
    using EntrySink = std::function<void(const Base::SmartPtr<CFileInfo>&)>;
    BOOL List(CFolderListing& listing, const EntrySink& each);
    // The error the calling thread's last call on this object left (CLastError).
    DWORD GetLastError() override;
    ULONGLONG GetTimeResolution(const char16_t* DirFullPath) override;
    Base::String GetLinkTarget(const char16_t* LinkFullPath) override;
    // The new version takes the name in one step (an exchange of the two names), then
    // the old one goes to the Trash recorded under its own name; a volume that cannot
    // exchange names sets the old one aside beside the name, renames the new one to it
    // and only then trashes the old one (CFileReplacer). Where the old version lies
    // meanwhile is recorded before each step (CSetAsides), so that the next start puts
    // it back or into the Trash should this process end there. Two paths of one file
    // replace nothing and succeed.
    BOOL ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) override;
    // For a set-aside made by a RenameFile to a set-aside name (CStagingNames::Kind::Old)
    // whose move will not come (the peer that asked for it is gone): puts the file back
    // at its own name, or into the Trash when that name is taken (CSetAsides::Restore).
    // True when it was moved.
    bool RestoreSetAside(const char16_t* path);

    // The number of open handles (for tests and diagnostics).
    int GetOpenHandleCount();
    // The number of copies remembered as put in place for a step that may take them
    // back (for tests and diagnostics).
    std::size_t GetPlacedCopyCount();


    // Entries that listings leave out (devices, system mounts, a volume's own
    // folders) are logged once each; after this call, once more.
    void ForgetReportedOmissions();

protected:
    // The steps a test may stop (a kill between two steps is an exit there) or fail.
    enum class Step {
        Exchange, // a replace is about to exchange the names (recorded)
        SetAside, // a replace without the exchange is about to set the old version aside (recorded)
        Place,    // ... is about to rename the new version to the name
        Remove,   // a replace is about to trash the old version
        Unlink,   // a removal checked its file (or folder) and is about to remove it
        PathBusy, // a call waits for another one on the same path
        Made,     // a peer's open made its file under a name of the user's (announced, not yet recorded)
    };
    // Told before each step; an errno value fails the step. Nothing by default.
    virtual int BeforeStep(Step /*step*/) { return 0; }
    // The exchange of two names (CFileReplacer::SystemExchange); 0 or -1 with errno.
    virtual int ExchangeNames(int fromFolder, const char* from, int toFolder, const char* to);

private:
    // Opens (O_PATH) the folder whose volume GetVolumeInformation_ measures for the
    // absolute `path`: the path itself when it is a folder (its last name followed as a
    // link), else the nearest existing folder of it. Each folder is judged before it is
    // used. 0 or the Win32 error.
    DWORD OpenVolumeFolder(std::string path, CUniqueFd& out) const;
    // Records code as the last error; returns FALSE for the callers' convenience.
    BOOL Fail(DWORD code);
    BOOL FailWithErrno(int error, const std::string& path, bool creatingFile = false);
    // CLocalPath::Parse, then the folder that holds the last name opened and judged
    // (CJudgedFolder): every call on a path acts on the name in that folder. With
    // Need::AtCalls the caller reaches the entry through the folder's at-pair only, and
    // where nothing is hidden the folder is not opened.
    DWORD JudgeFolder(const char16_t* text, CJudgedFolder& folder,
                      CJudgedFolder::Need need = CJudgedFolder::Need::Descriptor) const;
    // JudgeFolder for the second path of a call on two: a folder part that is, as text,
    // the first's is the first's folder, not opened nor judged again
    // (CJudgedFolder::OpenBeside).
    DWORD JudgeFolderBeside(const char16_t* text, const CJudgedFolder& first, CJudgedFolder& folder,
                            CJudgedFolder::Need need = CJudgedFolder::Need::Descriptor) const;
    // Reads the entry named in the folder, refusing the kinds that are not shown, and a
    // copy left to take back (IsCopyLeftToTakeBack) as one not there. What is left is
    // tried again first when that is due (CUnconfirmedCopies::RetryWhenDue): a lookup
    // comes often, and a volume that refuses the take-back refuses it for a while.
    static DWORD ReadShownStatus(const CJudgedFolder& folder, CFileStatus& status);
    // Whether the entry `name` of the open folder `folder` (or AT_FDCWD and its whole
    // path: a CJudgedFolder's at-pair), read as `status`, is a copy a failed batch (this
    // process's, or an ended one's) has yet to take back from its name and that nobody
    // changed since (CUnconfirmedCopies::IsHidden): the program's own, which neither a
    // lookup, a listing nor an open shows as a file of the user's (a later copy asks
    // nothing about it, and cannot take its name until it is taken back), however its
    // path is spelled. One atomic load while no copy is left.
    static bool IsCopyLeftToTakeBack(int folder, const char* name, const CFileStatus& status);
    // What an open found, read from its descriptor.
    struct OpenOutcome {
        bool readable = false;
        bool writable = false;
        bool created = false; // this open made the file
        bool regular = false; // a regular file (else a folder opened with backup semantics)
        FileIdentity identity;
    };
    // What the making of an entry takes: nothing beyond the open, a copy's hold and
    // record (OpenEntry), or an announcement (CreatePeerFile).
    enum class Making { Plain, Copy, Announced };
    // CreateFile_, announcing what it makes when `making` is Announced.
    HANDLE CreateFileMaking(const char16_t* FileFullPath, DWORD desiredAccess, DWORD creationDisposition,
                            DWORD flagsAndAttributes, Making making);
    // The descriptor of the entry named in the folder, or -1 with lastError set. A copy
    // left to take back (IsCopyLeftToTakeBack) is never opened, truncated or written:
    // an open of existing files only fails with ERROR_FILE_NOT_FOUND, as its lookup
    // does, and one that would make or replace a file with ERROR_FILE_EXISTS.
    // making Announced: a file it makes is announced first (OpenEntry).
    // staged: the entry is a copy being staged (the folder opened with its
    // descriptor), held for this process and recorded (CStagingJournal::Hold) from
    // the instant it exists: a copy the open makes is made unnamed (O_TMPFILE), held
    // and recorded, and only then linked at its name, where the volume allows that;
    // elsewhere it is held just after it is made. A copy that cannot be held because
    // someone else holds it (a clean-up is taking it), or that was unlinked before it
    // was held, fails the open with ERROR_SHARING_VIOLATION: it is never written as
    // ours. On a volume without locks it is written unheld (no clean-up can hold, and
    // so take, anything there).
    int OpenFile(const CJudgedFolder& folder, DWORD desiredAccess, DWORD creationDisposition,
                 DWORD flagsAndAttributes, bool staged, Making making, OpenOutcome& outcome);
    // One attempt of OpenFile; raced is set when a file appeared between the look and an
    // open that was to create it.
    int OpenFileOnce(const CJudgedFolder& folder, DWORD desiredAccess, DWORD creationDisposition,
                     DWORD flagsAndAttributes, bool staged, Making making, OpenOutcome& outcome, bool& raced);
    // Reads the entry an open with `flags` is to open, when it is there (`existed`),
    // into status, after what is left to take back was tried again when due
    // (CUnconfirmedCopies::RetryWhenDue): ERROR_SUCCESS, or the error that fails the
    // open (the entry cannot be read, or is missing where the open makes nothing; a copy
    // left to take back, IsCopyLeftToTakeBack, as OpenFile says).
    static DWORD ReadEntryToOpen(const CJudgedFolder& folder, const CFileOpenFlags& flags, CFileStatus& status,
                                 bool& existed);
    // Opens the folder's entry with openFlags (mode for one it makes); when it makes a
    // copy to be staged (Making::Copy), unnamed where the volume can, else under its name
    // once `announcement` recorded its folder; when it makes an announced file, under its
    // name once CUnfinishedFiles::Announce recorded it (withdrawn when nothing was made).
    // The descriptor, or -1 with error set.
    static int OpenEntry(const CJudgedFolder& folder, int openFlags, mode_t mode, Making making,
                         CStagingAnnouncement& announcement, bool& unnamed, int& error);
    // Holds and records the staged copy fd of identity `copy` in the folder and, when
    // it is still unnamed, links it at its name; false with lastError set (raced as
    // OpenFileOnce's) when it cannot be had. A copy this open made (created) under its
    // name that cannot be recorded is taken back (DropUnrecorded).
    bool HoldStagedCopy(const CJudgedFolder& folder, int fd, const FileIdentity& copy, bool unnamed, bool created,
                        DWORD creationDisposition, bool& raced);
    // Removes the file fd of identity `made` just made at the folder's entry (a copy, or
    // a peer's file), while it still is that file, unchanged; true when the name no
    // longer holds it.
    static bool DropUnrecorded(const CJudgedFolder& folder, int fd, const FileIdentity& made);
    // Sets the permission bits of the file or folder named in the folder (never of a
    // link or what it leads to); 0 or an errno value.
    static int ChangeMode(const CJudgedFolder& folder, std::uint32_t mode);
    // Whether MakeFolder makes the folder the caller named or one on the way to it.
    enum class FolderLevel { Last, OnTheWay };
    // Makes the folder at path (absolute, no trailing '/') and the missing ones on the
    // way, each in its judged parent; 0 or the Win32 error (ERROR_ALREADY_EXISTS when
    // the named one exists).
    DWORD MakeFolder(const std::string& path, FolderLevel level);
    // 0 or the errno value of the move into the Trash of the entry named in the folder;
    // trashUsable as CTrash says; recordedAs as CTrash takes it.
    static int MoveToTrash(const CJudgedFolder& folder, bool& trashUsable,
                           const std::string& recordedAs = std::string());
    static bool MayDeletePermanently(int trashError, bool trashUsable, const CJudgedFolder& folder);
    // The locks of the paths (CPathLocks), telling BeforeStep(PathBusy) when one waits.
    CPathLocks::Guard LockPaths(const std::string& path, const std::string& second = std::string());
    // Moves the entry to the Trash, unless its volume has no Trash: then
    // deletePermanently is set. 0 or the errno value that fails the deletion.
    static int TrashOrAllowDelete(const CJudgedFolder& folder, bool& deletePermanently);
    // When the folder named in `folder` is one this file system made (CMadeFolders, by
    // its identity): takes it back through its descriptor after Step::Unlink
    // (CRemover::TakeBackFolder, with the copies it put in place, CPlacedCopies, and the
    // folders it made as its own), puts the call's answer in result and returns true.
    // False, nothing done, for any other folder.
    bool TakeBackMadeFolder(const CJudgedFolder& folder, BOOL& result);
    // When the file named in `folder` is a copy this file system put in place
    // (CPlacedCopies, by its identity): removes it as CRemover::Remove does (for good
    // while unchanged since it was put there, else into the Trash), puts the call's
    // answer in result and returns true. False, nothing done, for any other file.
    bool TakeBackPlacedCopy(const CJudgedFolder& folder, BOOL& result);
    // How a rename puts its file in place: as any rename does, or as a copy ahead of its
    // turn (PlaceCopyAhead).
    enum class Placement { Final, Ahead };
    // RenameFile and PlaceCopyAhead, for `batch` (null: none).
    BOOL Rename(const char16_t* existing, const char16_t* renamed, Placement placement, CUnflushedVolumes* batch);
    // ReplaceFile, for `batch` (null: none).
    BOOL Replace(const char16_t* from, const char16_t* dest, CUnflushedVolumes* batch);
    // The batch this file system's own writes go to: its own volumes while it tracks
    // writes, else none.
    CUnflushedVolumes* TrackedBatch() const;
    // A copy staged here about to take its final name at `to` for `batch`: recorded as not
    // yet confirmed on its device before it takes it (CUnflushedVolumes::Placing), and
    // `placing` set. Nothing for anything else, or without a batch. 0, or the errno value
    // with which it could not be recorded: then it must not take the name.
    int RecordPlacing(const CJudgedFolder& from, const CJudgedFolder& to, CUnflushedVolumes* batch,
                      std::optional<FileIdentity>& placing);
    // After the rename that was to put it there: its change time at its name recorded
    // (read through its staging's descriptor), or, when it did not move, its record ended.
    void SettlePlacing(const CJudgedFolder& from, CUnflushedVolumes* batch, const std::optional<FileIdentity>& placing,
                       bool moved);
    // The move of a rename that met EXDEV, through the folders' descriptors (judged
    // again when the rename named its entries through at-pairs only: a failure to judge
    // them is `judged`); the errno value. A set-aside is recorded again as the copy it
    // becomes (copied) when recordAside.
    int MoveAcrossVolumes(const char16_t* existing, const char16_t* renamed, CJudgedFolder& from,
                          CJudgedFolder& to, bool recordAside, std::optional<FileIdentity>& copied, DWORD& judged);
    // The step that may take back a copy put in place at `to`: the copies ahead of their
    // turn (placement Ahead), or the folder being filled to replace another that holds
    // `to` (below a folder under one of the program's copy names: the highest such
    // folder's path); none for any other place, where nothing takes a copy back.
    static std::optional<std::string> TakeBackStep(const CJudgedFolder& to, Placement placement);
    // A copy of this file system's that a rename moves where a step may take it back, as
    // it was just before the rename and read again just after through the same
    // descriptor: a staged copy's own (CStagedCopies), or `entry`.
    struct MovedCopy {
        std::optional<std::string> step; // a staged copy put in place for this step
        bool renewed = false;            // a copy put in place before, taken back
        CRemover::Written before;
        CUniqueFd entry; // the renewed copy, opened for the rename
    };
    // Before a rename from `from` to `to`: whether it moves such a copy, unchanged since
    // this file system wrote it: a copy staged here put in place for a step
    // (TakeBackStep), or one put in place here that is taken back under a copy's name.
    // Any other rename reads nothing here.
    bool UnchangedCopy(const CJudgedFolder& from, const CJudgedFolder& to, Placement placement, MovedCopy& copy);
    // After that rename: remembers the copy as it is now (CPlacedCopies), where its
    // change time proves anything.
    void RememberPlaced(const CJudgedFolder& from, MovedCopy& copy);
    // After a rename of `from` to `to`: a folder being filled to replace another goes on
    // with its step under another of the program's names, and ends it under a name of
    // its own.
    void SettleFolderStep(const CJudgedFolder& from, const CJudgedFolder& to);
    // DeleteFolder of the parsed path, without a trailing '/'.
    BOOL DeleteFolderAt(const std::string& path);
    // Deletes the checked folder named in `folder` for good, whole (CRemover), after
    // Step::Unlink.
    BOOL DeleteFolderForGood(const CJudgedFolder& folder);
    // Notes the change time a write through file (open as fd) left (COpenFile), and
    // tells the record of unfinished files when the file is one. 0, or the errno value
    // with which that record could not take it: then the file's writes count as failed.
    static int NoteWritten(COpenFile& file, int fd);
    // Puts the file closed as `file`, still open as fd, on its device for a close with
    // Flush::AtClose; closing.complete tells whether it got there.
    BOOL PutOnDevice(const COpenFile& file, int fd, Closing& closing);
    // Notes the change time a change by path left a copy staged here with.
    void NoteStagedChange(const CJudgedFolder& folder);
    // After a move that set a version aside (settingAside) or brought one back, with
    // the move's result: marks done the recorded versions that are at a name of their
    // own (moved, and the copy a move to another volume made of it).
    static void SettleSetAsides(const CJudgedFolder& to, const FileIdentity& moved,
                                const std::optional<FileIdentity>& copied, bool settingAside, int error);
    Base::SmartPtr<FileInfoList> ListFolder(const char16_t* DirFullPath, bool folders);
    void ReportOmission(const std::string& path, const char* why);

    CLastError lastError;
    std::atomic<bool> hidesSystemInterfaces{false};
    std::atomic<bool> tracksWrites{true};
    Base::SmartPtr<CCreatedFileTracker> createdFileTracker;
    Base::SmartPtr<CFileHandleTable> handles;
    // The copies staged here and not yet renamed or deleted.
    std::unique_ptr<CStagedCopies> stagedCopies;
    // The folders made here, known by identity when they are taken back.
    std::unique_ptr<CMadeFolders> madeFolders;
    // The copies put in place here while a step may take them back, known by identity
    // when they are.
    std::unique_ptr<CPlacedCopies> placedCopies;
    // The volumes written to since the last FlushWrites, while tracksWrites is set; shared
    // with the handles that write to them (COpenFile::set_Batch).
    std::shared_ptr<CUnflushedVolumes> unflushed;
    std::mutex omissionLock;
    std::set<std::string> reportedOmissions;
};

} // namespace ZelvioLib
