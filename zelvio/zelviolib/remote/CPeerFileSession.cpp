#include "zelviolib/remote/CPeerFileSession.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <utility>

namespace ZelvioLib {

namespace {
constexpr unsigned kLogLevel = 1;

Base::SmartPtr<CLocalFileSystem> Checked(Base::SmartPtr<CLocalFileSystem> fileSystem) {
    if (fileSystem.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fileSystem is NULL");
    return fileSystem;
}
} // namespace

CPeerFileSession::CPeerFileSession(Base::SmartPtr<CLocalFileSystem> fileSystem)
    : fileSystem_(Checked(fileSystem)),
      unflushed_(std::make_shared<CUnflushedVolumes>(CUnflushedVolumes::Folders::NotKept)) {}

CPeerFileSession::~CPeerFileSession() = default;

void CPeerFileSession::TakeLastError() {
    // A call that went through leaves the error of the last one that failed: the peer
    // asks for it in a call of its own, after others of its calls may have finished.
    if (const DWORD error = fileSystem_->GetLastError(); error != ERROR_SUCCESS)
        lastError_ = error;
}

BOOL CPeerFileSession::Refuse(DWORD code) {
    lastError_ = code;
    return FALSE;
}

int CPeerFileSession::get_OpenCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(handles_.size());
}

HANDLE CPeerFileSession::CreateFile(const char16_t* path, DWORD desiredAccess, DWORD shareMode,
                                    DWORD creationDisposition, DWORD flagsAndAttributes) {
    unsigned connection = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        connection = connection_;
        if (closed_)
            return Refuse(ERROR_OPERATION_ABORTED), INVALID_HANDLE_VALUE;
        if (static_cast<int>(handles_.size()) + opening_ >= MaxOpenHandles)
            return Refuse(ERROR_TOO_MANY_OPEN_FILES), INVALID_HANDLE_VALUE;
        ++opening_;
    }
    // Opened outside the lock: a slow volume must not hold up the peer's other calls.
    const HANDLE handle = Run([&](CLocalFileSystem& fs) {
        return fs.CreatePeerFile(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    });
    const OpenedFile opened = handle != INVALID_HANDLE_VALUE ? DescribeOpen(handle, path, creationDisposition)
                                                             : OpenedFile();
    if (opened.unrecorded != 0) {
        // A file that a crash would leave half-written under its name is not written:
        // what the open made goes again.
        CloseAndForget(handle, opened);
        std::lock_guard<std::mutex> guard(mutex_);
        --opening_;
        return Refuse(opened.unrecorded), INVALID_HANDLE_VALUE;
    }
    CLocalFileSystem::FileIdentity identity;
    bool kept = false;
    const bool staging =
        handle != INVALID_HANDLE_VALUE && IsStagingCreation(handle, path, creationDisposition, opened, identity);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        --opening_;
        if (handle == INVALID_HANDLE_VALUE)
            return handle;
        kept = !closed_ && connection == connection_;
        if (kept) {
            handles_.emplace(handle, opened);
            if (staging)
                staging_[std::u16string(path)] = identity;
        }
    }
    if (kept) {
        // Held before the peer's first write to it, so that the flush hears of a write
        // the volume failed at writeback; outside the lock, as the open is.
        NoteWriter(handle, path);
        return handle;
    }
    // The connection or the work with the peer ended while the file opened: it gets
    // what the others got.
    CloseAndForget(handle, opened);
    return Refuse(ERROR_OPERATION_ABORTED), INVALID_HANDLE_VALUE;
}

CPeerFileSession::OpenedFile CPeerFileSession::DescribeOpen(HANDLE handle, const char16_t* path,
                                                            DWORD creationDisposition) {
    OpenedFile opened;
    if (fileSystem_->WasCreated(handle))
        opened.left = OpenedFile::Left::Made;
    else if (creationDisposition == CREATE_ALWAYS)
        opened.left = OpenedFile::Left::Emptied;
    if (opened.left == OpenedFile::Left::Nothing || !fileSystem_->GetFileIdentity(handle, opened.identity))
        return OpenedFile();
    opened.path = Base::String(path);
    const std::string name = Platform::CUtil::GetStringAfterLastWack(path).ToUtf8();
    opened.finalName = !CRemovalPolicy::IsProgramCopy(name);
    if (opened.left == OpenedFile::Left::Made && CRemovalPolicy::RecordsUnfinished(creationDisposition, name))
        opened.unrecorded = fileSystem_->BeginUnfinished(handle, path, opened.identity, opened.unfinished);
    return opened;
}

bool CPeerFileSession::Holds(HANDLE handle) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (handles_.count(handle) != 0)
            return true;
    }
    Refuse(ERROR_INVALID_HANDLE);
    return false;
}

ULONGLONG CPeerFileSession::GetReadableBytes(HANDLE handle) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (handles_.count(handle) == 0)
            return 0;
    }
    ULONGLONG bytes = 0;
    fileSystem_->GetReadableBytes(handle, bytes);
    return bytes;
}

CUnflushedVolumes* CPeerFileSession::Batch() {
    std::lock_guard<std::mutex> guard(mutex_);
    return peerFlushes_ ? unflushed_.get() : nullptr;
}

void CPeerFileSession::NoteWriter(HANDLE handle, const char16_t* path) {
    CLocalFileSystem::FileIdentity identity;
    const std::uint32_t volume = fileSystem_->NoteWriting(handle, path, unflushed_);
    if (volume == 0 || !fileSystem_->GetFileIdentity(handle, identity))
        return;
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end())
        return;
    found->second.volume = volume;
    found->second.device = identity.device;
    ++writers_[identity.device];
}

DWORD CPeerFileSession::LetGoOfVolume(const OpenedFile& opened) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto writers = writers_.find(opened.device);
        if (writers == writers_.end() || --writers->second > 0)
            return ERROR_SUCCESS;
        writers_.erase(writers);
        if (peerFlushes_)
            return ERROR_SUCCESS;
    }
    // A peer that never asks for a flush tells its writes done at their close: its last
    // close on a volume puts them on the device, and lets the volume go.
    const int error = unflushed_->FlushOne(opened.device);
    return error != 0 ? Platform::Win32ErrorFromErrno(error) : ERROR_SUCCESS;
}

BOOL CPeerFileSession::CloseFile(HANDLE handle, Flushing flushing, std::uint32_t& volume) {
    volume = 0;
    if (flushing == Flushing::Asked) {
        std::lock_guard<std::mutex> guard(mutex_);
        peerFlushes_ = true;
    }
    OpenedFile opened;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = handles_.find(handle);
        if (found == handles_.end())
            return Refuse(ERROR_INVALID_HANDLE);
        opened = found->second;
        handles_.erase(found);
    }
    // The peer's close makes the file complete, unless a write of it failed or the
    // close could not confirm it (its volume went): then what it made or emptied under
    // a name of the user's is a half file, removed as a lost peer's is. A copy under
    // the program's own name is the peer's to discard.
    CLocalFileSystem::Closing closing;
    const auto proof = opened.finalName ? CLocalFileSystem::WriteProof::Wanted : CLocalFileSystem::WriteProof::Unneeded;
    // A file under its final name is told complete on its own: it is put on its device
    // first.
    const auto flush = opened.finalName ? CLocalFileSystem::Flush::AtClose : CLocalFileSystem::Flush::WithBatch;
    BOOL closed = Run([&](CLocalFileSystem& fs) {
        return fs.CloseFile(handle, opened.unfinished ? &opened.identity : nullptr, closing, proof, flush);
    });
    if (opened.volume != 0) {
        volume = opened.volume;
        if (const DWORD error = LetGoOfVolume(opened); error != ERROR_SUCCESS && closed) {
            closing.complete = false;
            closed = Refuse(error);
        }
    }
    if (!closing.complete && opened.finalName)
        RemoveHalfFile(opened, closing.writeProof);
    return closed;
}

BOOL CPeerFileSession::DeleteFile(const char16_t* path) {
    const BOOL deleted = Run([&](CLocalFileSystem& fs) { return fs.DeleteFile_(path); });
    if (deleted)
        ForgetStaging(path);
    return deleted;
}

BOOL CPeerFileSession::RenameFile(const char16_t* existing, const char16_t* renamed) {
    CUnflushedVolumes* batch = Batch();
    const BOOL moved = Run([&](CLocalFileSystem& fs) { return fs.RenameFile(existing, renamed, batch); });
    if (moved) {
        ForgetStaging(existing);
        const std::string name = Platform::CUtil::GetStringAfterLastWack(renamed).ToUtf8();
        if (CStagingNames::IsStagingName(name) && !CStagingNames::IsCopyName(name)) {
            std::lock_guard<std::mutex> guard(mutex_);
            setAside_.insert(std::u16string(renamed));
        }
    }
    return moved;
}

BOOL CPeerFileSession::PlaceCopyAhead(const char16_t* from, const char16_t* dest) {
    {
        // The connection holds the copies ahead open on the file system until it ends.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!std::exchange(holdsCopiesAhead_, true))
            fileSystem_->BeginCopiesAhead();
    }
    CUnflushedVolumes* batch = Batch();
    const BOOL placed = Run([&](CLocalFileSystem& fs) { return fs.PlaceCopyAhead(from, dest, batch); });
    if (placed)
        ForgetStaging(from);
    return placed;
}

BOOL CPeerFileSession::FlushWrites(IFileSystem::Unconfirmed unconfirmed,
                                   std::vector<CUnflushedVolumes::Flushed>& outcome) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        peerFlushes_ = true;
    }
    return Run([&](CLocalFileSystem& fs) { return fs.FlushWrites(*unflushed_, unconfirmed, &outcome); });
}

void CPeerFileSession::EndCopiesAhead() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (std::exchange(holdsCopiesAhead_, false))
        fileSystem_->EndCopiesAhead();
}

BOOL CPeerFileSession::ReplaceFile(const char16_t* from, const char16_t* dest) {
    CUnflushedVolumes* batch = Batch();
    const BOOL replaced = Run([&](CLocalFileSystem& fs) { return fs.ReplaceFile(from, dest, batch); });
    if (replaced)
        ForgetStaging(from);
    return replaced;
}

bool CPeerFileSession::IsStagingCreation(HANDLE handle, const char16_t* path, DWORD creationDisposition,
                                         const OpenedFile& opened, CLocalFileSystem::FileIdentity& identity) {
    if (creationDisposition != CREATE_ALWAYS && creationDisposition != CREATE_NEW)
        return false;
    if (!CRemovalPolicy::IsProgramCopy(Platform::CUtil::GetStringAfterLastWack(path).ToUtf8()))
        return false;
    if (opened.left == OpenedFile::Left::Nothing)
        return fileSystem_->GetFileIdentity(handle, identity);
    identity = opened.identity;
    return true;
}

void CPeerFileSession::ForgetStaging(const char16_t* path) {
    std::lock_guard<std::mutex> guard(mutex_);
    staging_.erase(std::u16string(path));
    setAside_.erase(std::u16string(path));
}

void CPeerFileSession::RestoreSetAsides() {
    std::set<std::u16string> setAside;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        setAside.swap(setAside_);
    }
    for (const std::u16string& path : setAside)
        fileSystem_->RestoreSetAside(path.c_str());
}

void CPeerFileSession::DeleteStaging() {
    std::unordered_map<std::u16string, CLocalFileSystem::FileIdentity> staging;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        staging.swap(staging_);
    }
    for (const auto& [path, identity] : staging)
        fileSystem_->DeleteFileIfSame(path.c_str(), identity);
}

void CPeerFileSession::CloseAll() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closed_ = true;
    }
    EndConnection();
}

void CPeerFileSession::EndConnection() {
    std::unordered_map<HANDLE, OpenedFile> open;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++connection_;
        open.swap(handles_);
        // The next peer is asked nothing of what this one did.
        writers_.clear();
        peerFlushes_ = false;
    }
    for (const auto& [handle, opened] : open)
        CloseAndForget(handle, opened);
    DeleteStaging();
    RestoreSetAsides();
    // The copies the peer put ahead of their turn are at their turn or taken back.
    EndCopiesAhead();
    // What the peer put in place is settled as a batch of its own (taken back where its
    // disk did not take it): no copy stays recorded unconfirmed past its peer, and no
    // volume stays busy for it.
    unflushed_->Flush(CUnflushedVolumes::Unconfirmed::TakenBack);
    unflushed_->Clear();
    // What the peer's listings left out was logged once for this connection; keeping
    // the paths for the life of the process would grow without end.
    fileSystem_->ForgetReportedOmissions();
}

void CPeerFileSession::CloseAndForget(HANDLE handle, const OpenedFile& opened) {
    // Not finished: the peer never closed it.
    CLocalFileSystem::Closing closing;
    fileSystem_->CloseFile(handle, nullptr, closing, CLocalFileSystem::WriteProof::Wanted);
    RemoveHalfFile(opened, closing.writeProof);
}

void CPeerFileSession::RemoveHalfFile(const OpenedFile& opened, long long writeProof) {
    if (opened.left == OpenedFile::Left::Nothing)
        return;
    const auto removal = opened.left == OpenedFile::Left::Made ? CLocalFileSystem::Removal::Unlink
                                                                : CLocalFileSystem::Removal::Trash;
    const BOOL removed = fileSystem_->DeleteFileIfSame(opened.path, opened.identity, removal, writeProof);
    if (!opened.unfinished)
        return;
    // Removed, or its folder holds another file or nothing under the name now: nothing
    // of this session's is left to finish there. Any other failure (the volume gone,
    // read-only, failing) is no sign it went: it stays recorded as unfinished, for the
    // next start to remove.
    const DWORD error = removed ? ERROR_SUCCESS : fileSystem_->GetLastError();
    if (removed || error == ERROR_FILE_NOT_FOUND) {
        CUnfinishedFiles::Instance().Forget(opened.identity);
        return;
    }
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Cannot remove the half-written file %s: %s; it stays recorded, for the next start "
                                 u"to remove",
                                 opened.path, Platform::DescribeWin32Error(error));
}

} // namespace ZelvioLib
