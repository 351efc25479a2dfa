#pragma once
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

// Wraps a file system whose calls may throw (the remote one throws IOException when
// the peer does not answer) and turns every Base::Exception into the operation's
// plain failure result, so that window code can treat a lost peer like an
// unreadable folder:
//   GetDriveRoots, GetDrives, GetVolumeInformation_, GetFileInfo, GetFiles,
//   GetSubFolders                  -> null
//   ExpandEnvironmentVariables     -> an empty (not null) string
//   CreateFile_                    -> INVALID_HANDLE_VALUE
//   GetFileAttributes_             -> INVALID_FILE_ATTRIBUTES
//   every other operation          -> 0
// The exception is deleted (it was logged when thrown); exceptions that are not
// Base::Exception pass through. Output arguments keep what the wrapped call stored
// before it threw.
//
// The wrapped file system is not owned: it must outlive the wrapper. The wrapper
// adds no state and may be used from any thread the wrapped one may be used from.
class CExceptionlessFileSystem : public virtual IFileSystem {
public:
    // A null file system throws ArgumentNullException "Argument FileSystem is NULL".
    explicit CExceptionlessFileSystem(IFileSystem* FileSystem);
    ~CExceptionlessFileSystem() override = default;

    virtual IFileSystem* get_FileSystem();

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
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* FileFullPath) override;
    BOOL DeleteFile_(const char16_t* FileFullPath) override;
    BOOL RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) override;
    BOOL ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) override;
    BOOL PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) override;
    void BeginCopiesAhead() override;
    void EndCopiesAhead() override;
    BOOL FlushWrites(Unconfirmed unconfirmed) override;
    DWORD GetFlushError(const char16_t* path) override;
    bool TakesBackUnconfirmed() override;
    bool GetChangeStamp(const char16_t* path, ChangeStamp& stamp) override;
    DWORD GetFileAttributes_(const char16_t* FileOrDirName) override;
    BOOL SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) override;
    BOOL FolderExists(const char16_t* DirFullPath) override;
    BOOL CreateFolder(const char16_t* DirFullPath) override;
    BOOL DeleteFolder(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* DirFullPath) override;
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* DirFullPath) override;
    DWORD GetLastError() override;
    ULONGLONG GetTimeResolution(const char16_t* DirFullPath) override;
    Base::String GetLinkTarget(const char16_t* LinkFullPath) override;

private:
    IFileSystem* const FileSystem;
};

} // namespace ZelvioLib
