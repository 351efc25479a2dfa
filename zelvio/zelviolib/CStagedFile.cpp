#include "zelviolib/CStagedFile.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/CFileHandleGuard.h"
#include "zelviolib/FileSystemDefs.h"
#include "zelviolib/IFileSystem.h"

#include <cstdint>
#include <random>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr int kNameAttempts = 16;

std::uint64_t RandomNumber() {
    thread_local std::mt19937_64 generator {std::random_device {}()};
    return generator();
}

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
                                            const char16_t* suffix) {
    const Base::String folder = Platform::CUtil::GetStringBeforeLastWack(destPath);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const Base::String name = Base::String::Format(u".quolvex-%016I64x%s", RandomNumber(), suffix);
        const Base::String path = Platform::CFileSystem::Combine(folder, name);
        if (fileSystem->GetFileAttributes_(path) == INVALID_FILE_ATTRIBUTES)
            return path;
    }
    return Base::String::Null();
}

HANDLE CStagedFile::Create(DWORD flags) {
    Discard();
    const Base::String path = UnusedSiblingName(fileSystem_, destPath_, u".part");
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
    // The replaced version is deleted under its own name, so that the Trash keeps it
    // as what it was and where it was, for the user to find and put back. The new
    // one is complete beside it by now: only a rename within the folder is left,
    // which fails only when something else took the name meanwhile; the source of
    // the new version is still there then, and the old one is in the Trash (or,
    // where the volume has none, was going to be deleted for good anyway).
    if (replace && fileSystem->FileExists(destPath) && !fileSystem->DeleteFile_(destPath)) {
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
    const Base::String stagedPath = UnusedSiblingName(fileSystem, destPath, u".part");
    if (stagedPath.IsNull())
        return ERROR_FILE_EXISTS;
    if (!fileSystem->RenameFile(fromPath, stagedPath)) {
        const DWORD error = fileSystem->GetLastError();
        return error != 0 ? error : ERROR_GEN_FAILURE;
    }
    const DWORD error = Place(fileSystem, stagedPath, destPath, true);
    if (error != 0 && !fileSystem->RenameFile(stagedPath, fromPath))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot put %s back as %s: %u", stagedPath, fromPath,
                                     fileSystem->GetLastError());
    return error;
}

} // namespace ZelvioLib
