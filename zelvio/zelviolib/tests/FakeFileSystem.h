/*
 * Answers IFileSystem calls from public fields and fixed values, with no disk behind them. Each
 * override passes its answer through Fault, which returns it in Quiet mode and throws in the other
 * two. A test sets mode, folders, expansion and subFolders before the calls and reads probes and
 * listedPath afterwards; those two are recorded before Fault runs, so they are kept even when the
 * call throws.
 */
#pragma once
// A file system for tests of code built on IFileSystem: every operation fails
// quietly, or throws when told to, and the folder probes are answered from a set.
#include "base/Exception.h"
#include "base/List.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class FakeFileSystem : public virtual IFileSystem {
public:
    // ThrowBase raises Base::IOException and ThrowStd raises std::runtime_error, so a test can
    // tell code that handles Base exceptions from code that swallows everything.
    enum class Mode { Quiet, ThrowBase, ThrowStd };
    Mode mode = Mode::Quiet;
    std::set<std::u16string> folders;       // paths FolderExists answers 1 for
    std::vector<std::u16string> probes;     // every path FolderExists was asked
    Base::String expansion = u"%COMPUTERNAME%";
    // Null until a test sets it, so an unprepared GetSubFolders answers null as GetFiles does.
    Base::SmartPtr<FileInfoList> subFolders; // what GetSubFolders answers
    Base::String listedPath;                 // the last folder listed

    Base::SmartPtr<DriveRootList> GetDriveRoots() override { return Fault(Base::SmartPtr<DriveRootList>()); }
    Base::SmartPtr<DriveList> GetDrives() override { return Fault(Base::SmartPtr<DriveList>()); }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t*) override {
        return Fault(Base::SmartPtr<Platform::CVolumeInformation>());
    }
    Base::String ExpandEnvironmentVariables(const char16_t*) override { return Fault(expansion); }
    // The handle 7 belongs to no opened file, and in Quiet mode CloseFile accepts any handle.
    HANDLE CreateFile_(const char16_t*, DWORD, DWORD, DWORD, DWORD) override { return Fault(HANDLE(7)); }
    BOOL ReadFile_(HANDLE, void*, DWORD, DWORD* read) override {
        if (read != nullptr)
            *read = 5; // stored before the failure, as a wrapped call may do
        return Fault(BOOL(TRUE));
    }
    BOOL WriteFile_(HANDLE, const void*, DWORD, DWORD*) override { return Fault(BOOL(TRUE)); }
    BOOL SetFilePointerEx_(HANDLE, LARGE_INTEGER, LARGE_INTEGER*, DWORD) override { return Fault(BOOL(TRUE)); }
    BOOL SetFileTime_(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) override { return Fault(BOOL(TRUE)); }
    BOOL CloseFile(HANDLE) override { return Fault(BOOL(TRUE)); }
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t*) override { return Fault(Base::SmartPtr<CFileInfo>()); }
    BOOL DeleteFile_(const char16_t*) override { return Fault(BOOL(TRUE)); }
    BOOL RenameFile(const char16_t*, const char16_t*) override { return Fault(BOOL(TRUE)); }
    DWORD GetFileAttributes_(const char16_t*) override { return Fault(DWORD(FILE_ATTRIBUTE_ARCHIVE)); }
    BOOL SetFileAttributes_(const char16_t*, DWORD) override { return Fault(BOOL(TRUE)); }
    // The path must not be null, and it is looked up as exact text: "/d" in folders does not cover
    // "/d/x". A path asked twice appears twice in probes.
    BOOL FolderExists(const char16_t* path) override {
        probes.emplace_back(path);
        return Fault(BOOL(folders.count(path) ? TRUE : FALSE));
    }
    BOOL CreateFolder(const char16_t*) override { return Fault(BOOL(TRUE)); }
    BOOL DeleteFolder(const char16_t*) override { return Fault(BOOL(TRUE)); }
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t*) override { return Fault(Base::SmartPtr<FileInfoList>()); }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* path) override {
        listedPath = path;
        return Fault(subFolders);
    }
    DWORD GetLastError() override { return Fault(DWORD(1234)); }

    static Base::SmartPtr<CFileInfo> Folder(const char16_t* name) {
        return Base::MakeSmart<CFileInfo>(name, 0, FILETIME{}, FILETIME{}, FILETIME{}, FILE_ATTRIBUTE_DIRECTORY);
    }

private:
    // The override has already run its own statements when Fault looks at the mode, so the 5
    // stored by ReadFile_ stays even if the call then throws.
    template <class T>
    T Fault(T value) {
        if (mode == Mode::ThrowBase)
            Base::Throw<Base::IOException>(u"the peer is gone");
        if (mode == Mode::ThrowStd)
            throw std::runtime_error("not a Base exception");
        return value;
    }
};

} // namespace ZelvioLibTests
