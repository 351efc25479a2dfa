/*
 * Forwards each file operation, arguments unchanged, to the wrapped file system and answers with a
 * fixed fallback when that call throws a Base::Exception. The path is the same throughout: a
 * method builds a lambda around the wrapped call and hands it to Guard with the fallback, whose
 * type becomes the return type. A failure reported by return value passes through as it is, so
 * callers see thrown and returned failures alike. The wrapper records nothing about a caught
 * exception, so its text and code are gone once the method returns.
 */
#include "zelviolib/model/CExceptionlessFileSystem.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/LastError.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"

namespace ZelvioLib {

namespace {

// Runs the call; a Base::Exception is deleted and gives `failure` instead.
template <class Result, class Call>
Result Guard(Result failure, Call&& call) {
    // The lambdas capture by reference, which is sound because Guard runs them before it returns.
    try {
        return call();
    } catch (Base::Exception* e) {
        // Exceptions are thrown as heap pointers, so the handler that stops one must free it.
        delete e;
        return failure;
    }
}

} // namespace

CExceptionlessFileSystem::CExceptionlessFileSystem(IFileSystem* FileSystem) : FileSystem(FileSystem) {
    // The parameter hides the member of the same name here, so this tests the argument.
    if (FileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileSystem is NULL");
}

// Calls made directly on the returned pointer bypass Guard and can throw.
IFileSystem* CExceptionlessFileSystem::get_FileSystem() { return FileSystem; }

Base::SmartPtr<IFileSystem::DriveRootList> CExceptionlessFileSystem::GetDriveRoots() {
    return Guard(Base::SmartPtr<DriveRootList>(), [&] { return FileSystem->GetDriveRoots(); });
}

Base::SmartPtr<IFileSystem::DriveList> CExceptionlessFileSystem::GetDrives() {
    return Guard(Base::SmartPtr<DriveList>(), [&] { return FileSystem->GetDrives(); });
}

Base::SmartPtr<Platform::CVolumeInformation> CExceptionlessFileSystem::GetVolumeInformation_(
    const char16_t* DriveRoot) {
    // CFileSystemUtil::GetOwnVolumeLabel reads this null as a volume without a label.
    return Guard(Base::SmartPtr<Platform::CVolumeInformation>(),
                 [&] { return FileSystem->GetVolumeInformation_(DriveRoot); });
}

Base::String CExceptionlessFileSystem::ExpandEnvironmentVariables(const char16_t* Text) {
    return Guard(Base::String(), [&] { return FileSystem->ExpandEnvironmentVariables(Text); });
}

HANDLE CExceptionlessFileSystem::CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                                             DWORD creationDisposition, DWORD flagsAndAttributes) {
    // The fallback is the value CFileHandleGuard::IsOpen tests for, so a guard built on a failed
    // open closes nothing.
    return Guard(INVALID_HANDLE_VALUE, [&] {
        return FileSystem->CreateFile_(FileFullPath, desiredAccess, shareMode, creationDisposition,
                                       flagsAndAttributes);
    });
}

BOOL CExceptionlessFileSystem::ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) {
    // The fallback path leaves *bytesRead alone, so read the count only after a nonzero result.
    return Guard(BOOL(FALSE), [&] { return FileSystem->ReadFile_(handle, buffer, count, bytesRead); });
}

BOOL CExceptionlessFileSystem::WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->WriteFile_(handle, buffer, count, bytesWritten); });
}

BOOL CExceptionlessFileSystem::SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                                 DWORD moveMethod) {
    return Guard(BOOL(FALSE),
                 [&] { return FileSystem->SetFilePointerEx_(handle, distance, newPosition, moveMethod); });
}

BOOL CExceptionlessFileSystem::SetFileTime_(HANDLE handle, const FILETIME* creationTime,
                                            const FILETIME* lastAccessTime, const FILETIME* lastWriteTime) {
    return Guard(BOOL(FALSE), [&] {
        return FileSystem->SetFileTime_(handle, creationTime, lastAccessTime, lastWriteTime);
    });
}

BOOL CExceptionlessFileSystem::CloseFile(HANDLE handle) {
    // A throw gives FALSE without telling whether the handle was released. CFileHandleGuard has
    // already dropped its handle by then and does not retry.
    return Guard(BOOL(FALSE), [&] { return FileSystem->CloseFile(handle); });
}

Base::SmartPtr<CFileInfo> CExceptionlessFileSystem::GetFileInfo(const char16_t* FileFullPath) {
    return Guard(Base::SmartPtr<CFileInfo>(), [&] { return FileSystem->GetFileInfo(FileFullPath); });
}

BOOL CExceptionlessFileSystem::DeleteFile_(const char16_t* FileFullPath) {
    // For this and the other changing operations, a FALSE from Guard means that no result came
    // back. It does not say how far the call got before it threw.
    return Guard(BOOL(FALSE), [&] { return FileSystem->DeleteFile_(FileFullPath); });
}

BOOL CExceptionlessFileSystem::RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->RenameFile(FileFullPathExisting, FileFullPathNew); });
}

BOOL CExceptionlessFileSystem::ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->ReplaceFile(FromPath, DestPath); });
}

BOOL CExceptionlessFileSystem::PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->PlaceCopyAhead(FromPath, DestPath); });
}

void CExceptionlessFileSystem::BeginCopiesAhead() {
    // Guard must return a value and this call has none, so the comma expression yields a 0 that is
    // then discarded. EndCopiesAhead does the same.
    Guard(0, [&] { return FileSystem->BeginCopiesAhead(), 0; });
}

void CExceptionlessFileSystem::EndCopiesAhead() {
    Guard(0, [&] { return FileSystem->EndCopiesAhead(), 0; });
}

BOOL CExceptionlessFileSystem::FlushWrites(Unconfirmed unconfirmed) {
    // FALSE covers a flush that threw as well as one that reported failure, so neither counts as
    // confirmed.
    return Guard(BOOL(FALSE), [&] { return FileSystem->FlushWrites(unconfirmed); });
}

bool CExceptionlessFileSystem::TakesBackUnconfirmed() {
    return Guard(false, [&] { return FileSystem->TakesBackUnconfirmed(); });
}

bool CExceptionlessFileSystem::GetChangeStamp(const char16_t* path, ChangeStamp& stamp) {
    // The stamp is passed by reference and is not reset on a throw; use it only when the result is
    // true.
    return Guard(false, [&] { return FileSystem->GetChangeStamp(path, stamp); });
}

DWORD CExceptionlessFileSystem::GetFlushError(const char16_t* path) {
    // The fallback is an error code because 0 is ERROR_SUCCESS and would make a failed query look
    // like a flush without error.
    return Guard(DWORD(ERROR_IO_DEVICE), [&] { return FileSystem->GetFlushError(path); });
}

DWORD CExceptionlessFileSystem::GetFileAttributes_(const char16_t* FileOrDirName) {
    // INVALID_FILE_ATTRIBUTES has all bits set, so compare with it before testing single bits; a
    // folder test on it would succeed.
    return Guard(INVALID_FILE_ATTRIBUTES, [&] { return FileSystem->GetFileAttributes_(FileOrDirName); });
}

BOOL CExceptionlessFileSystem::SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->SetFileAttributes_(FileFullPath, attributes); });
}

BOOL CExceptionlessFileSystem::FolderExists(const char16_t* DirFullPath) {
    // A throw and a missing folder give the same answer. Run over this wrapper,
    // CFileSystemUtil::GetNewFolderName thus returns a null name when its first folder check
    // throws.
    return Guard(BOOL(FALSE), [&] { return FileSystem->FolderExists(DirFullPath); });
}

BOOL CExceptionlessFileSystem::CreateFolder(const char16_t* DirFullPath) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->CreateFolder(DirFullPath); });
}

BOOL CExceptionlessFileSystem::DeleteFolder(const char16_t* DirFullPath) {
    return Guard(BOOL(FALSE), [&] { return FileSystem->DeleteFolder(DirFullPath); });
}

ULONGLONG CExceptionlessFileSystem::GetTimeResolution(const char16_t* DirFullPath) {
    // One rather than zero, so that dividing by the result or rounding to it stays defined. As a
    // tolerance for CFileTime::WithinTicks it accepts equal times only.
    return Guard(ULONGLONG {1}, [&] { return FileSystem->GetTimeResolution(DirFullPath); });
}

Base::String CExceptionlessFileSystem::GetLinkTarget(const char16_t* LinkFullPath) {
    // This fallback is the null string, while ExpandEnvironmentVariables falls back to the empty
    // one; a test for null alone tells them apart.
    return Guard(Base::String::Null(), [&] { return FileSystem->GetLinkTarget(LinkFullPath); });
}

Base::SmartPtr<IFileSystem::FileInfoList> CExceptionlessFileSystem::GetFiles(const char16_t* DirFullPath) {
    // Null, not an empty list, so test the pointer before iterating; GetSubFolders does the same.
    return Guard(Base::SmartPtr<FileInfoList>(), [&] { return FileSystem->GetFiles(DirFullPath); });
}

Base::SmartPtr<IFileSystem::FileInfoList> CExceptionlessFileSystem::GetSubFolders(const char16_t* DirFullPath) {
    return Guard(Base::SmartPtr<FileInfoList>(), [&] { return FileSystem->GetSubFolders(DirFullPath); });
}

DWORD CExceptionlessFileSystem::GetLastError() {
    // This asks the wrapped file system, whose last error need not describe an exception caught
    // here earlier. A 0 can also mean that this query itself threw, so it does not prove success.
    return Guard(DWORD(0), [&] { return FileSystem->GetLastError(); });
}

} // namespace ZelvioLib
