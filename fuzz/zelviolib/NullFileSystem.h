/*
 * Answers file-system calls from fixed values and from the arguments alone; the one thing
 * remembered between calls is the next handle number. Handles are not checked, so reads, writes,
 * seeks and closes succeed on whatever handle value a request carries. Calls that would look up or
 * change an item by its path report failure or give back nothing, and only opening a path has a
 * successful branch.
 */
#pragma once
// A file system that touches nothing: the fuzzed server's requests must reach no real
// file. Every operation succeeds or fails without effect and gives small fixed results,
// so that the answers the server writes are exercised as well.
#include "base/List.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <cstring>

namespace ZelvioLibFuzz {

class NullFileSystem : public ZelvioLib::CLocalFileSystem {
public:
    Base::SmartPtr<DriveRootList> GetDriveRoots() override {
        auto roots = Base::MakeSmart<DriveRootList>();
        roots->Add(Base::String(u"/"));
        return roots;
    }
    Base::SmartPtr<DriveList> GetDrives() override { return Base::MakeSmart<DriveList>(); }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t*) override { return nullptr; }
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return text != nullptr ? Base::String(text) : Base::String();
    }
    // Only a path starting with '/' opens: "/a" gets handle 1 and the next such path 2. A null,
    // empty or other path gives INVALID_HANDLE_VALUE and uses up no number.
    HANDLE CreateFile_(const char16_t* path, DWORD, DWORD, DWORD, DWORD) override {
        return path != nullptr && path[0] == u'/' ? nextHandle_++ : INVALID_HANDLE_VALUE;
    }
    // Hands out at most 16 bytes and never more than the buffer's count: 100 asked gives 16, 5
    // gives 5, and 0 leaves the buffer untouched.
    BOOL ReadFile_(HANDLE, void* buffer, DWORD count, DWORD* read) override {
        const DWORD n = count < 16 ? count : 16;
        if (n > 0)
            std::memset(buffer, 'r', n);
        if (read != nullptr)
            *read = n;
        return TRUE;
    }
    // Reports the full count as written without looking at the data, so the caller never sees a
    // short write.
    BOOL WriteFile_(HANDLE, const void*, DWORD count, DWORD* written) override {
        if (written != nullptr)
            *written = count;
        return TRUE;
    }
    // The distance comes back as the new position whatever the move method, since no position is
    // kept.
    BOOL SetFilePointerEx_(HANDLE, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD) override {
        if (position != nullptr)
            *position = distance;
        return TRUE;
    }
    BOOL SetFileTime_(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) override { return TRUE; }
    BOOL CloseFile(HANDLE) override { return TRUE; }
    Base::SmartPtr<ZelvioLib::CFileInfo> GetFileInfo(const char16_t* path) override {
        if (path == nullptr)
            Base::Throw<Base::ArgumentNullException>(u"Argument FileFullPath is NULL");
        return nullptr;
    }
    BOOL DeleteFile_(const char16_t*) override { return FALSE; }
    BOOL RenameFile(const char16_t*, const char16_t*) override { return FALSE; }
    BOOL ReplaceFile(const char16_t*, const char16_t*) override { return FALSE; }
    DWORD GetFileAttributes_(const char16_t*) override { return ZelvioLib::INVALID_FILE_ATTRIBUTES; }
    BOOL SetFileAttributes_(const char16_t*, DWORD) override { return FALSE; }
    BOOL FolderExists(const char16_t*) override { return FALSE; }
    BOOL CreateFolder(const char16_t*) override { return FALSE; }
    BOOL DeleteFolder(const char16_t*) override { return FALSE; }
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t*) override { return Base::MakeSmart<FileInfoList>(); }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t*) override { return nullptr; }
    // The same code follows every call, whether that call succeeded or failed.
    DWORD GetLastError() override { return 2; }
    BOOL DeleteCreatedFiles() override { return TRUE; }

private:
    // Closing gives no number back, so the count only rises while the object lives.
    HANDLE nextHandle_ = 1;
};

} // namespace ZelvioLibFuzz
