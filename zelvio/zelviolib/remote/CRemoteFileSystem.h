#pragma once
#include "base/ByteArray.h"
#include "base/SmartPtr.h"
#include "zelviolib/model/IFileSystem.h"
#include "zelviolib/remote/CPeerVolumes.h"

#include <source_location>

namespace Transports {
class CCommunicationChannel;
}

namespace ZelvioLib {

// The connected PC's file system: every operation is one named call over the channel,
// answered by the peer's CRemoteFileSystemServer with the result of the same
// operation on its own local file system. Handles are the peer's ids; they are only
// sent back to the peer. Nothing is cached: each operation is one round trip, waiting
// at most 60 s.
//
// A call that does not come back (not connected, time-out, peer lost, empty answer)
// throws IOException "CRemoteFileSystem::<method> RPC failed"; an answer shorter than
// its fields throws IOException "ReadPrimitive failed". GetLastError never throws: it
// gives 0 when its call fails. A failure of the operation on the peer is a plain
// failure result, with its code left for GetLastError.
//
// Everything the peer answers is checked before use: list and string counts against
// the bytes that arrived, entry names (never "", ".", "..", or with '/' or NUL), and
// read answers against the count asked for.
//
// The object keeps only what the peer of the current link said it does and which of its
// volumes this wrote in (CPeerVolumes): any number of threads may call it at once.
class CRemoteFileSystem : public virtual IFileSystem {
public:
    // A null channel throws ArgumentNullException "Argument Channel is NULL".
    explicit CRemoteFileSystem(Base::SmartPtr<Transports::CCommunicationChannel> Channel);
    ~CRemoteFileSystem() override;

    Base::SmartPtr<DriveRootList> GetDriveRoots() override;
    Base::SmartPtr<DriveList> GetDrives() override;
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* DriveRoot) override;
    Base::String ExpandEnvironmentVariables(const char16_t* Text) override;
    HANDLE CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                       DWORD creationDisposition, DWORD flagsAndAttributes) override;
    // A null buffer with a nonzero count throws ArgumentNullException "Argument buffer
    // is NULL". An answer carrying more than count bytes is a failed call.
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) override;
    // More data than one call carries throws InvalidArgumentException "Input Buffer is
    // too long (> MAX_PAYLOAD_SIZE)" before anything is allocated.
    BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) override;
    BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                           DWORD moveMethod) override;
    // A null time travels as zero, which the peer leaves unchanged.
    BOOL SetFileTime_(HANDLE handle, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                      const FILETIME* lastWriteTime) override;
    BOOL CloseFile(HANDLE handle) override;
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* FileFullPath) override;
    // The target that the peer's "GetFileInfo" answer carries after a symbolic link's
    // entry (CRemoteFileSystemWire.h); null for a null path, for what is no link, and
    // when the peer sent no target (a peer of an earlier version sends none).
    Base::String GetLinkTarget(const char16_t* LinkFullPath) override;
    BOOL DeleteFile_(const char16_t* FileFullPath) override;
    BOOL RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) override;
    // The peer replaces in one step of its own ("RenameFile" asking to replace,
    // CRemoteFileSystemWire.h): its name holds one of the two versions at every moment
    // and the old one goes to its Trash. A peer of an earlier version answers as to a
    // plain rename: when that is refused because the name is taken, the replace is done
    // as IFileSystem does it (the old version deleted, then the rename); when it is
    // refused for any other reason, nothing changed and the call fails. Null paths throw
    // ArgumentNullException "Argument FromPath is NULL" / "Argument DestPath is NULL".
    BOOL ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) override;
    // "RenameFile" saying that the copy is put in place ahead of its turn
    // (CRemoteFileSystemWire.h), so that the peer knows it as its own should the copy
    // take it back; a peer of an earlier version renames it as any other. Null paths
    // throw as RenameFile's do.
    BOOL PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) override;
    // The peer flushes what this connection wrote there ("FlushWrites"), once a
    // "CloseFile" answer on the same link said it does (CRemoteFileSystemWire.h). Until
    // then nothing is asked and TRUE is given: no file was closed there, or the peer is
    // of an earlier version, which tells a write done at its close, as it always did.
    BOOL FlushWrites(Unconfirmed unconfirmed) override;
    // By the volume the peer named for the folder of path at its close; where it named
    // none (a peer of an earlier version), the flush's error.
    DWORD GetFlushError(const char16_t* path) override;
    // Where the peer's last flush answer named its volumes: a peer of this version, which
    // takes back what it did not confirm unless asked to keep it.
    bool TakesBackUnconfirmed() override;
    DWORD GetFileAttributes_(const char16_t* FileOrDirName) override;
    BOOL SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) override;
    BOOL FolderExists(const char16_t* DirFullPath) override;
    BOOL CreateFolder(const char16_t* DirFullPath) override;
    BOOL DeleteFolder(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* DirFullPath) override;
    DWORD GetLastError() override;

private:
    using Bytes = Base::SmartPtr<Base::ByteArray>;

    // Sends request as the call name and returns the answer (at least one byte);
    // otherwise throws "CRemoteFileSystem::<method> RPC failed" stamped with the
    // caller's place.
    Bytes Call(const char16_t* name, const char16_t* method, Bytes request,
               std::source_location where = std::source_location::current());
    // The common shapes: a call with one path, answered by one Int32 or UInt32.
    DWORD CallWithPath(const char16_t* name, const char16_t* method, const char16_t* path,
                       std::source_location where = std::source_location::current());
    // The answer to "RenameFile" of existing to renamed; the flags travel when any is set.
    Bytes CallRename(const char16_t* method, const char16_t* existing, const char16_t* renamed, DWORD flags,
                     std::source_location where = std::source_location::current());
    // The answer to "GetFileInfo" of path.
    Bytes CallFileInfo(const char16_t* method, const char16_t* path,
                       std::source_location where = std::source_location::current());
    Base::SmartPtr<FileInfoList> CallListing(const char16_t* name, const char16_t* method, const char16_t* path,
                                             std::source_location where = std::source_location::current());

    static void CheckArgument(const char16_t* value, const char16_t* message);

    Base::SmartPtr<Transports::CCommunicationChannel> Channel;
    using Link = CPeerVolumes::Link;
    // What the peer of the current link said it does, and where this wrote there.
    CPeerVolumes volumes_;
};

} // namespace ZelvioLib
