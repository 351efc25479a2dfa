#include "zelviolib/operations/CStagedFile.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"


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
    const Base::String path =
        CStagingNames::NewPath(Platform::CUtil::GetStringBeforeLastWack(destPath_), CStagingNames::Kind::Part);
    const HANDLE handle = fileSystem_->CreateFile_(
        path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_ALWAYS, flags);
    if (handle != INVALID_HANDLE_VALUE) {
        tempPath_ = path;
        createdWith_ = CFileAttributes::CarriedAttributes(flags);
    }
    return handle;
}

HANDLE CStagedFile::OpenAnother(DWORD flags) {
    if (tempPath_.IsNull())
        return INVALID_HANDLE_VALUE;
    return fileSystem_->CreateFile_(tempPath_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, flags);
}

DWORD CStagedFile::Commit(DWORD attributes, Placing placing) {
    if (tempPath_.IsNull())
        return ERROR_INVALID_HANDLE;
    // Permission bits are restored where the volume keeps them; a volume without
    // them (FAT) refusing is no reason to fail the copy.
    const DWORD carried = CFileAttributes::CarriedAttributes(attributes);
    if (carried != 0 && carried != createdWith_)
        fileSystem_->SetFileAttributes_(tempPath_, carried);
    DWORD error = 0;
    if (placing != Placing::Ahead)
        error = Place(fileSystem_, tempPath_, destPath_, placing == Placing::Replace);
    else if (!fileSystem_->PlaceCopyAhead(tempPath_, destPath_))
        error = fileSystem_->GetLastError() != 0 ? fileSystem_->GetLastError() : ERROR_GEN_FAILURE;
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
    // A file of the program's own: the file system unlinks it, the Trash never
    // sees it.
    if (fileSystem_->DeleteFile_(path))
        return;
    // No code: the file system that holds the file gave no answer (the other PC is
    // gone), so nothing failed there; the file is that PC's to remove at its next start.
    const DWORD error = fileSystem_->GetLastError();
    if (error != 0)
        Base::CLog::Instance().Write(kLogLevel, u"Cannot delete the temporary file %s: %s", path,
                                     Platform::DescribeWin32Error(error));
    else
        Base::CLog::Instance().Write(kLogLevel, u"The temporary file %s is left for its computer's next start to remove",
                                     path);
}

DWORD CStagedFile::Place(IFileSystem* fileSystem, const Base::String& fromPath, const Base::String& destPath,
                         bool replace) {
    // The new version takes the name and the replaced one goes to the Trash under its
    // own name, so that the Trash keeps it as what it was and where it was, for the
    // user to find and put back (ReplaceFile: where the file system can, the name
    // holds one of the two versions at every moment).
    if (replace && fileSystem->FileExists(destPath)) {
        if (fileSystem->ReplaceFile(fromPath, destPath))
            return 0;
        const DWORD error = fileSystem->GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    if (!fileSystem->RenameFile(fromPath, destPath)) {
        const DWORD error = fileSystem->GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    return 0;
}

DWORD CStagedFile::Move(IFileSystem* fileSystem, const Base::String& fromPath, const Base::String& destPath,
                        bool replace) {
    if (!replace || !fileSystem->FileExists(destPath)) {
        if (fileSystem->RenameFile(fromPath, destPath))
            return 0;
        const DWORD error = fileSystem->GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    // Beside the file it replaces first: a move that cannot happen (no right to take
    // the file away, say) fails here, before the replaced one goes.
    // Set aside under a name that no clean-up ever removes: until the move is done the
    // file may be the user's only copy.
    const Base::String stagedPath = UnusedSiblingName(fileSystem, destPath, CStagingNames::Kind::Old);
    if (stagedPath.IsNull())
        return ERROR_FILE_EXISTS;
    if (!fileSystem->RenameFile(fromPath, stagedPath)) {
        const DWORD error = fileSystem->GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    const DWORD error = Place(fileSystem, stagedPath, destPath, true);
    if (error != 0 && !fileSystem->RenameFile(stagedPath, fromPath))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot put %s back as %s: %s", stagedPath, fromPath,
                                     Platform::DescribeWin32Error(fileSystem->GetLastError()));
    return error;
}

} // namespace ZelvioLib
