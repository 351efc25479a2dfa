/*
 * Gives the answers of a file system that has no special abilities, for implementations to
 * override, and two fixed operations built on the virtual ones. The flush defaults belong
 * together: FlushWrites reports success, so there is no error to give and nothing taken back.
 */
#include "zelviolib/model/IFileSystem.h"

#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

BOOL IFileSystem::FileExists(const char16_t* path) {
    const DWORD attributes = GetFileAttributes_(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? TRUE : FALSE;
}

Base::String IFileSystem::GetComputerName() {
    // Expanded before the lock is taken, so a slow answer from another PC does not hold up other
    // threads at the mutex.
    const Base::String name = ExpandEnvironmentVariables(u"%COMPUTERNAME%");
    std::lock_guard<std::mutex> guard(computerNameLock_);
    // A percent sign left in the text means the variable was not expanded; the name found earlier
    // then stays.
    if (!name.IsNullOrEmpty() && name.IndexOf(u'%') < 0)
        computerName_ = name;
    return computerName_;
}

ULONGLONG IFileSystem::GetTimeResolution(const char16_t* /*DirFullPath*/) { return 1; }

Base::String IFileSystem::GetLinkTarget(const char16_t* /*LinkFullPath*/) { return Base::String::Null(); }

BOOL IFileSystem::ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) {
    // If the delete fails, the rename is not tried and both files stay.
    return DeleteFile_(DestPath) && RenameFile(FromPath, DestPath);
}

BOOL IFileSystem::PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) {
    return RenameFile(FromPath, DestPath);
}

void IFileSystem::BeginCopiesAhead() {}

void IFileSystem::EndCopiesAhead() {}

BOOL IFileSystem::FlushWrites(Unconfirmed /*unconfirmed*/) { return TRUE; }

DWORD IFileSystem::GetFlushError(const char16_t* /*path*/) { return 0; }

bool IFileSystem::TakesBackUnconfirmed() { return false; }

bool IFileSystem::GetChangeStamp(const char16_t* /*path*/, ChangeStamp& /*stamp*/) { return false; }

} // namespace ZelvioLib
