#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CUnflushedVolumes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZelvioLib {

// What the remote file-system server keeps for one peer: the handles it opened for
// that peer on the shared local file system, and the last error of that peer's calls.
//
// A peer reaches only the handles opened for it: an id it never received (another
// peer's, one of this process's own, or one already closed) is refused with
// ERROR_INVALID_HANDLE without touching the file system. At most MaxOpenHandles are
// open for one peer at a time. EndConnection (when the connection to the peer is lost)
// closes every one of them and removes the files they left half-written: a file the
// peer's open made (CREATE_NEW, or CREATE_ALWAYS or OPEN_ALWAYS where nothing was) is
// unlinked, since it is an incomplete file and nobody else's, when its change time
// proves it unchanged since its last write here (CRemovalPolicy::ProofOfOwnWrite: not on
// volumes where a save soon after leaves the time as it was), else it goes to the
// Trash (CRemover); an existing file that its open emptied (CREATE_ALWAYS) goes to the
// Trash. Either only while the name still holds the very file that was opened (device
// and inode, taken when it opened): a file put under the name meanwhile stays.
// CloseAll (when the work with the peer ends) does the same and refuses every later
// open.
//
// So that a crash of this process does not leave them half-written either, the files
// a peer's open makes are announced before they are made, then held, marked and
// recorded as unfinished (CLocalFileSystem::CreatePeerFile, CUnfinishedFiles, where
// CRemovalPolicy::RecordsUnfinished says) until the peer closes them complete,
// or the session removes them; the next start removes what a crash left. A close is
// no completion when a write through that handle failed, or the close failed or could
// not see the file afterwards (a USB disk pulled out, a FUSE driver gone): then the
// close removes what the open made or emptied under a name of the user's as
// EndConnection does (the peer was told of the failure; a copy under the program's own
// name is the peer's to discard). A record entry ends only when its file is seen
// removed, or its folder no longer holds it under the name: a removal that fails (the
// volume gone, read-only, failing) keeps it, logged, for the next start to finish.
//
// The temporary files the peer creates under the program's own names (CStagingNames)
// are remembered, with the file's device and inode, until the peer renames or deletes
// them through the session. EndConnection deletes every one still remembered, closed
// or not: a copy caught between closing its temporary file and renaming it into place
// leaves nothing behind. Only a name that still holds the very file the session made
// is deleted; whatever else the name holds by then stays.
//
// A file the peer sets aside (a rename to a set-aside name, the first half of a
// replacing move) is remembered until the peer moves it on; EndConnection puts every
// one still remembered back at its own name, or into the Trash when that is taken
// (CLocalFileSystem::RestoreSetAside): a link lost between the two halves leaves no
// user's file hidden.
//
// Safe to use from the channel's dispatcher threads at once. The last error is the one
// of whichever of this peer's calls that failed finished last: a call that goes through
// leaves it as it was, so that the peer, which asks for it in a call of its own after a
// failure, is never told 0 because another of its calls went through meanwhile.
class CPeerFileSession : public virtual Base::Object {
public:
    static constexpr int MaxOpenHandles = 256;

    // fileSystem is shared by every session; a null one throws ArgumentNullException
    // "Argument fileSystem is NULL".
    explicit CPeerFileSession(Base::SmartPtr<CLocalFileSystem> fileSystem);
    ~CPeerFileSession() override;

    // Runs op on the shared file system and keeps the error it left, if any, as this
    // peer's.
    template <class Op>
    auto Run(Op&& op) {
        auto result = op(*fileSystem_);
        TakeLastError();
        return result;
    }

    // CreateFile_ for the peer. Refused with INVALID_HANDLE_VALUE and
    // ERROR_TOO_MANY_OPEN_FILES when the peer holds MaxOpenHandles already, and with
    // ERROR_OPERATION_ABORTED once CloseAll has run.
    HANDLE CreateFile(const char16_t* path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                      DWORD flagsAndAttributes);
    // True when handle was opened for this peer and is not closed; otherwise records
    // ERROR_INVALID_HANDLE and returns false.
    bool Holds(HANDLE handle);
    // The bytes a read of handle can give now; 0 for a handle this peer does not hold.
    // Leaves the peer's last error alone.
    ULONGLONG GetReadableBytes(HANDLE handle);
    // Whether the peer says it asks for a flush of its batches ("FlushWrites").
    enum class Flushing { Asked, NotAsked };
    // CloseFile_ of a handle this peer holds; other ids are refused as by Holds. `volume`
    // receives the number of the volume the file was written on (0: it wrote nothing),
    // by which FlushWrites names it. A peer that has not said in this connection that it
    // asks for flushes (here, or by a FlushWrites) has what it wrote on a volume put on
    // the device at its last close there, and that volume let go: the close fails when
    // the device did not take it.
    BOOL CloseFile(HANDLE handle, Flushing flushing, std::uint32_t& volume);
    // The same for a peer of this version, which asks for flushes.
    BOOL CloseFile(HANDLE handle) {
        std::uint32_t volume = 0;
        return CloseFile(handle, Flushing::Asked, volume);
    }
    // DeleteFile_ and RenameFile for the peer; a temporary file deleted or renamed away
    // is no longer the session's to delete. A copy staged for the peer that takes a name
    // of the user's here (RenameFile, PlaceCopyAhead, ReplaceFile) is recorded for the
    // peer's batch until its flush confirms it (CLocalFileSystem::RenameFile with a batch).
    BOOL DeleteFile(const char16_t* path);
    BOOL RenameFile(const char16_t* existing, const char16_t* renamed);
    // PlaceCopyAhead for the peer, as RenameFile; the connection holds the copies
    // ahead open on the file system (BeginCopiesAhead) until it ends.
    BOOL PlaceCopyAhead(const char16_t* from, const char16_t* dest);
    // ReplaceFile for the peer: its file at from takes dest's name and the replaced
    // version goes to this PC's Trash under its own name; from is then no longer the
    // session's to delete.
    BOOL ReplaceFile(const char16_t* from, const char16_t* dest);
    // Puts what the peer wrote since its last flush (the files it opened for writing) on
    // the devices that hold it (CLocalFileSystem::FlushWrites): the peer tells a
    // batch of writes done only after this went through. `outcome` receives how each
    // volume went, by the numbers CloseFile gave.
    BOOL FlushWrites(IFileSystem::Unconfirmed unconfirmed, std::vector<CUnflushedVolumes::Flushed>& outcome);
    // Closes every handle the peer still holds (results ignored) and removes the files
    // they left half-written, flushes what the peer put in place (its copies a volume did
    // not take are taken back, as at a flush the peer asks), and forgets which paths
    // listings were logged as leaving
    // out (so a later connection is told of them again). An open under way meanwhile is closed (and its file
    // removed) as it completes; later opens are served, for the next connection.
    void EndConnection();
    // EndConnection, and every later open is refused.
    void CloseAll();

    // Records code as the peer's last error; returns FALSE for the callers' convenience.
    BOOL Refuse(DWORD code);
    DWORD get_LastError() const { return lastError_.load(); }
    int get_OpenCount();

private:
    // What an open left for the end of the connection to remove, should the peer go.
    struct OpenedFile {
        enum class Left { Nothing, Made, Emptied };
        Left left = Left::Nothing;
        bool unfinished = false; // recorded as unfinished (CUnfinishedFiles)
        bool finalName = false;  // under a name of the user's, not one of the program's copies
        DWORD unrecorded = 0;    // the error with which it could not be: the open is refused
        Base::String path;
        CLocalFileSystem::FileIdentity identity;
        std::uint32_t volume = 0;        // the number of the volume it writes (0: none)
        unsigned long long device = 0;   // and its device
    };

    void TakeLastError();
    // The handle just opened at path writes to its volume: held for the flush, and
    // counted among that volume's writers.
    void NoteWriter(HANDLE handle, const char16_t* path);
    // The batch the peer's copies are recorded for until its flush; none for a peer that
    // asks for no flush (its writes are told done at their close, as they always were).
    CUnflushedVolumes* Batch();
    // The file `opened` was closed: its volume has one writer fewer. At the last, for a
    // peer that asks for no flush, the volume's writes are put on the device and the
    // volume let go: the Win32 error of that flush, or 0.
    DWORD LetGoOfVolume(const OpenedFile& opened);
    OpenedFile DescribeOpen(HANDLE handle, const char16_t* path, DWORD creationDisposition);
    // Closes a handle that is no longer in the table and removes what it left.
    void CloseAndForget(HANDLE handle, const OpenedFile& opened);
    // Removes what the open left, its handle closed with the write proof given; the
    // record of an unfinished file ends only once it is seen removed or gone from its
    // folder (a removal that fails keeps it, logged).
    void RemoveHalfFile(const OpenedFile& opened, long long writeProof);
    // True, with the file's identity, when the open of handle created a temporary file.
    // The identity DescribeOpen read (opened) is taken, not read again.
    bool IsStagingCreation(HANDLE handle, const char16_t* path, DWORD creationDisposition, const OpenedFile& opened,
                           CLocalFileSystem::FileIdentity& identity);
    void ForgetStaging(const char16_t* path);
    void DeleteStaging();
    void RestoreSetAsides();
    // Lets go of the copies ahead this connection held open (PlaceCopyAhead).
    void EndCopiesAhead();

    const Base::SmartPtr<CLocalFileSystem> fileSystem_;
    std::mutex mutex_;
    // Open handles, with what each would leave half-written.
    std::unordered_map<HANDLE, OpenedFile> handles_;
    // The temporary files created and not yet renamed or deleted, by path.
    std::unordered_map<std::u16string, CLocalFileSystem::FileIdentity> staging_;
    // The files set aside and not yet moved on: where each lies now.
    std::set<std::u16string> setAside_;
    int opening_ = 0;  // opens under way, counted against the limit
    bool closed_ = false;
    bool holdsCopiesAhead_ = false; // this connection put copies ahead of their turn
    unsigned connection_ = 0; // counts the ends of connections
    std::atomic<DWORD> lastError_{0};
    // guarded by mutex_: the handles open for writing on each volume, by device
    std::map<unsigned long long, int> writers_;
    // guarded by mutex_: the peer of this connection said it asks for flushes
    bool peerFlushes_ = false;
    // The volumes the peer wrote to since its last flush; let go when the connection
    // ends, as the peer tells nothing of them done then.
    const std::shared_ptr<CUnflushedVolumes> unflushed_;
};

} // namespace ZelvioLib
