#pragma once
#include "base/Object.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/FileIdentity.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace ZelvioLib {

class CUnflushedVolumes;

// One open file or folder behind a handle of CFileHandleTable. It owns the
// descriptor. Calls that use the descriptor hold a COpenFile::Use for their
// duration; Close waits for those calls to end, so a descriptor is never closed
// (and its number never reused) under a call that is still reading or writing it.
class COpenFile : public virtual Base::Object {
public:
    // created: the open that gave fd made the file (it did not exist before); identity:
    // the file's, as read from fd.
    COpenFile(int fd, bool canRead, bool canWrite, bool created, const FileIdentity& identity);
    ~COpenFile() override = default;
    COpenFile(const COpenFile&) = delete;
    COpenFile& operator=(const COpenFile&) = delete;

    // Keeps the descriptor open while it lives; get_Fd is -1 once the file was closed.
    class Use {
    public:
        explicit Use(COpenFile& file);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        int get_Fd() const { return file_.fd_.get(); }

    private:
        COpenFile& file_;
    };

    bool get_CanRead() const { return canRead_; }
    bool get_CanWrite() const { return canWrite_; }
    bool get_Created() const { return created_; }
    const FileIdentity& get_Identity() const { return identity_; }

    // The change time the file was left with by the last write through this file
    // system (any handle that shares the cell: the handles of one staged copy do), 0
    // when not known: the proof that a removal may delete the file for good
    // (CRemover::Written).
    using ChangeCell = std::shared_ptr<std::atomic<long long>>;
    const ChangeCell& get_ChangeCell() const { return changed_; }
    void set_ChangeCell(ChangeCell cell) { changed_ = std::move(cell); }
    // Notes the change time read after a write (the later of the noted ones stays).
    void NoteWritten(long long changed) { NoteChange(*changed_, changed); }
    static void NoteChange(std::atomic<long long>& cell, long long changed);
    // Whether the file is recorded as unfinished (CUnfinishedFiles) while this handle
    // writes it.
    bool get_Unfinished() const { return unfinished_.load(); }
    void set_Unfinished(bool unfinished) { unfinished_ = unfinished; }

    // Whether a write through this handle failed: the file is not what its writer
    // meant, whatever later calls do.
    bool get_WriteFailed() const { return writeFailed_.load(); }
    void NoteWriteFailed() { writeFailed_ = true; }

    // The batch whose flush answers for what is written through this handle (null for
    // none): a write or a close that fails as a failing volume fails it fails that
    // batch's flush of the file's volume (NoteFailure).
    void set_Batch(std::shared_ptr<CUnflushedVolumes> batch);
    // A write or the close through this handle failed with the errno value `error`.
    void NoteFailure(int error) const;

    // Closes the descriptor once no Use is left. Returns 0, or the errno of close
    // (a write error that the file system reports late); EBADF when already closed.
    int Close();

private:
    std::shared_mutex usage_;
    CUniqueFd fd_;
    const bool canRead_;
    const bool canWrite_;
    const bool created_;
    const FileIdentity identity_;
    ChangeCell changed_ = std::make_shared<std::atomic<long long>>(0); // set before the handle is shared
    std::atomic<bool> unfinished_{false};
    std::atomic<bool> writeFailed_{false};
    mutable std::mutex batchLock_;
    std::shared_ptr<CUnflushedVolumes> batch_; // guarded by batchLock_
};

} // namespace ZelvioLib
