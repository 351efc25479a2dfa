#include "zelviolib/CStagedFile.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/CFileHandleGuard.h"
#include "zelviolib/FileSystemDefs.h"
#include "zelviolib/IFileSystem.h"


namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

} // namespace

CStagedFile::CStagedFile(IFileSystem* fileSystem, const Base::String& destPath)
    : fileSystem_(fileSystem), destPath_(destPath), tempPath_(Base::String::Null()) {}

CStagedFile::~CStagedFile() {
    try {
        Discard();
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {}
}

Base::String CStagedFile::UnusedSiblingName(IFileSystem* fileSystem, const Base::String& destPath,
                                            CStagingNames::Kind kind) {
    return CStagingNames::UnusedPath(fileSystem, Platform::CUtil::GetStringBeforeLastWack(destPath), kind);
}

HANDLE CStagedFile::Create(DWORD flags) {
    Discard();
    const Base::String path = UnusedSiblingName(fileSystem_, destPath_, CStagingNames::Kind::Part);
    if (path.IsNull())
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = fileSystem_->CreateFile_(
        path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_ALWAYS, flags);
    if (handle != INVALID_HANDLE_VALUE)
        tempPath_ = path;
    return handle;
}

HANDLE CStagedFile::OpenAnother(DWORD flags) {
    if (tempPath_.IsNull())
        return INVALID_HANDLE_VALUE;
    return fileSystem_->CreateFile_(tempPath_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, flags);
}

DWORD CStagedFile::Commit(DWORD attributes, bool replace) {
    if (tempPath_.IsNull())
        return ERROR_INVALID_HANDLE;
    // Permission bits are restored where the volume keeps them; a volume without
    // them (FAT) refusing is no reason to fail the copy.
    if ((attributes & FILE_MODE_PRESENT) != 0 && attributes != INVALID_FILE_ATTRIBUTES)
        fileSystem_->SetFileAttributes_(tempPath_,
                                        attributes & (FILE_MODE_PRESENT | FILE_MODE_MASK | FILE_ATTRIBUTE_READONLY));
    const DWORD error = Place(fileSystem_, tempPath_, destPath_, replace);
    if (error != 0) {
        Discard();
        return error;
    }
    tempPath_ = Base::String::Null();
    return 0;
}

void CStagedFile::Discard() {
    if (tempPath_.IsNull())
        return;
    const Base::String path = tempPath_;
    tempPath_ = Base::String::Null();
    // Deleted files go to the Trash: empty the partial file first, so that a copy
    // that failed for want of space gives the space back.
    CFileHandleGuard emptied(fileSystem_, fileSystem_->CreateFile_(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING, 0));
    emptied.Close();
    if (!fileSystem_->DeleteFile_(path))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot delete the temporary file %s: %u", path,
                                     fileSystem_->GetLastError());
}

DWORD CStagedFile::Place(IFileSystem* fileSystem, const Base::String& fromPath, const Base::String& destPath,
                         bool replace) {
    Base::String asidePath = Base::String::Null();
    if (replace && fileSystem->FileExists(destPath)) {
        asidePath = UnusedSiblingName(fileSystem, destPath, CStagingNames::Kind::Old);
        if (asidePath.IsNull())
            return ERROR_FILE_EXISTS;
        if (!fileSystem->RenameFile(destPath, asidePath))
            return fileSystem->GetLastError();
    }
    if (!fileSystem->RenameFile(fromPath, destPath)) {
        const DWORD error = fileSystem->GetLastError();
        if (!asidePath.IsNull() && !fileSystem->RenameFile(asidePath, destPath))
            Base::CLog::Instance().Write(kLogLevel, u"Cannot put %s back as %s: %u", asidePath, destPath,
                                         fileSystem->GetLastError());
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    if (!asidePath.IsNull() && !fileSystem->DeleteFile_(asidePath))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot delete the replaced file %s: %u", asidePath,
                                     fileSystem->GetLastError());
    return 0;
}

} // namespace ZelvioLib
