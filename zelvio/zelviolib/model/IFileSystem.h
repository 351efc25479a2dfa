#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <mutex>

namespace Base {
template <class T> class List;
}
namespace Platform {
class CVolumeInformation;
}

namespace ZelvioLib {

class CDriveInfo;
class CFileInfo;

// The file system of one PC. Everything that reads or changes user files goes
// through this interface, so that the same code works on this PC (CLocalFileSystem)
// and on the connected one (the remote client). The operations mirror the Win32 file
// functions: paths are full paths, handles are ids valid on the PC that owns the
// file system (a handle is only ever passed back to the file system that gave it),
// times are FILETIMEs and attributes are Win32 attribute words (FileSystemDefs.h).
//
// Failures come back as the result (0, null, INVALID_HANDLE_VALUE,
// INVALID_FILE_ATTRIBUTES) with the Win32 error code left for GetLastError.
// Exceptions are for a null path where one is required (ArgumentNullException)
// and, for a remote file system, a call that did not reach the peer (IOException);
// CExceptionlessFileSystem turns those into failure results.
//
// The interface carries no lock of its own but the one around the computer name it
// keeps; each implementation says how it may be shared.
class IFileSystem : public virtual Base::Object {
public:
    using DriveRootList = Base::List<Base::String>;
    using DriveList = Base::List<Base::SmartPtr<CDriveInfo>>;
    using FileInfoList = Base::List<Base::SmartPtr<CFileInfo>>;

    // The roots of the fixed drives; null on failure.
    virtual Base::SmartPtr<DriveRootList> GetDriveRoots() = 0;
    // Removable, fixed, network, optical and RAM drives; null on failure.
    virtual Base::SmartPtr<DriveList> GetDrives() = 0;
    // Label, bytes free to the caller and total bytes of a drive; null on failure.
    virtual Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* DriveRoot) = 0;
    // Text with the %NAME% folder variables of the owning PC expanded; a variable
    // that PC does not define stays as written.
    virtual Base::String ExpandEnvironmentVariables(const char16_t* Text) = 0;
    // As CreateFileW (no security attributes, no template).
    virtual HANDLE CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                               DWORD creationDisposition, DWORD flagsAndAttributes) = 0;
    // As ReadFile and WriteFile, never overlapped.
    virtual BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) = 0;
    virtual BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) = 0;
    // As SetFilePointerEx; newPosition may be null.
    virtual BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                   DWORD moveMethod) = 0;
    // As SetFileTime: a null time stays unchanged.
    virtual BOOL SetFileTime_(HANDLE handle, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                              const FILETIME* lastWriteTime) = 0;
    virtual BOOL CloseFile(HANDLE handle) = 0;
    // The entry of a file or folder, named as the caller spelled it; null when absent.
    virtual Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* FileFullPath) = 0;
    virtual BOOL DeleteFile_(const char16_t* FileFullPath) = 0;
    // A move that never replaces an existing file.
    virtual BOOL RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) = 0;
    virtual DWORD GetFileAttributes_(const char16_t* FileOrDirName) = 0;
    virtual BOOL SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) = 0;
    // 1 when the path names something that is not a folder: one GetFileAttributes_.
    virtual BOOL FileExists(const char16_t* path) final;
    virtual BOOL FolderExists(const char16_t* DirFullPath) = 0;
    // Creates every missing folder of the path; an existing folder is a failure.
    virtual BOOL CreateFolder(const char16_t* DirFullPath) = 0;
    // Removes the folder with everything in it.
    virtual BOOL DeleteFolder(const char16_t* DirFullPath) = 0;
    // The files (not the folders) of a folder, in the order the system lists them.
    virtual Base::SmartPtr<FileInfoList> GetFiles(const char16_t* DirFullPath) = 0;
    // The folders of a folder, without "." and "..".
    virtual Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* DirFullPath) = 0;
    // The Win32 error of the last failed operation (0 when unknown).
    virtual DWORD GetLastError() = 0;
    // The owning PC's name ("%COMPUTERNAME%" expanded there). Once found it is kept
    // for the life of the object and given when it no longer expands (a peer that is
    // gone is still named in what is said about its files); empty, never null, when it
    // was never found. Any thread.
    virtual Base::String GetComputerName() final;
    // The step, in 100 ns ticks, to which the volume holding the folder keeps
    // last-write times (FAT: two seconds). 1, exact, unless the file system knows
    // better: two times closer than that may be one time.
    virtual ULONGLONG GetTimeResolution(const char16_t* DirFullPath);
    // What the symbolic link at the path points to, as it is written in the link
    // (never followed); null when the path is no link or the file system cannot say.
    virtual Base::String GetLinkTarget(const char16_t* LinkFullPath);
    // Puts the complete file at FromPath in place of the file at DestPath and sends
    // the replaced version to the Trash (deleted as DeleteFile_ deletes, under its own
    // name and place). Nonzero on success; on failure both stay as they were, with the
    // error for GetLastError. This default deletes the replaced version before the
    // rename, so for a moment the name holds neither; a file system that can exchange
    // two names at once puts the new version in place first, so that the name always
    // holds one of the two.
    virtual BOOL ReplaceFile(const char16_t* FromPath, const char16_t* DestPath);
    // RenameFile for a complete copy put in place ahead of its turn (a folder copy with
    // several files in flight), which the copy takes back, renamed to a copy's name and
    // deleted, should it end before that turn. A file system that keeps the proof of
    // its own copies (CLocalFileSystem) knows it as its own until then, so that such a
    // take-back deletes it rather than putting it into the Trash. This default renames.
    virtual BOOL PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath);
    // A copy that puts copies in place ahead of their turn begins, and has ended (each
    // of them taken back or at its turn): the file system need keep nothing of them
    // once every such copy has ended. Nothing by default, nor over the wire (the
    // serving side lets them go with the session).
    virtual void BeginCopiesAhead();
    virtual void EndCopiesAhead();
    // What becomes of the copies a batch put at their final names that its flush did not
    // confirm on their volumes: taken back from their names while they are still the
    // batch's copies, and kept recorded until that take-back is itself on the device (a
    // sync, a migration: the next run copies them again); or kept at their names, told
    // failed to the user (the file window's copies).
    enum class Unconfirmed { TakenBack, Kept };
    // Puts everything written through this file system since its last flush (the files
    // opened for writing, with their names) on the devices that hold it, and waits until
    // it is there: a batch of writes is told done only after this succeeded. Nonzero on
    // success; zero, with the error for GetLastError, when a volume did not take
    // something written to it (a failing disk, a stick pulled out, a volume turned
    // read-only): then the writes of the batch are known to have reached only the
    // volumes GetFlushError clears, and the copies on the others are settled as
    // `unconfirmed` says. This default has nothing to flush.
    virtual BOOL FlushWrites(Unconfirmed unconfirmed);
    // After a FlushWrites that failed: 0 when the volume that holds the file written at
    // path in the batch that flush ended took the batch's writes (a failing stick never
    // fails a healthy disk's copies), else the error with which it did not. A path the
    // file system cannot tie to a volume of the batch gets the flush's error. This
    // default: 0.
    virtual DWORD GetFlushError(const char16_t* path);
    // Whether the last FlushWrites took back itself the copies it did not confirm
    // (Unconfirmed::TakenBack), judging each by what the file system recorded of it:
    // then a caller takes back nothing more (a file at such a name now is someone's
    // later save). False by default, and for a peer of an earlier version.
    virtual bool TakesBackUnconfirmed();
    // What tells a file from every later state of it: which file it is (its device,
    // number and birth) and its change time, which every write, every time set (back as
    // well), every change of its attributes and every rename moves on, and which nobody
    // can set.
    struct ChangeStamp {
        unsigned long long device = 0;
        unsigned long long number = 0;
        long long birth = 0;   // ns since 1970; 0 where the volume keeps no birth time
        long long changed = 0; // ns since 1970
        bool operator==(const ChangeStamp&) const = default;
    };
    // The stamp of the entry at the path (a link is not followed): true; false where the
    // file system cannot give one that lasts (this default, a file system over the wire,
    // a volume that may number its files anew while mounted), or the entry cannot be read.
    virtual bool GetChangeStamp(const char16_t* path, ChangeStamp& stamp);

protected:
    IFileSystem() = default;
    ~IFileSystem() override = default;

private:
    std::mutex computerNameLock_;
    Base::String computerName_ = u""; // the last name found; guarded by computerNameLock_
};

} // namespace ZelvioLib
