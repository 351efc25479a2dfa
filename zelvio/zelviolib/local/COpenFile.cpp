/*
 * Lets many calls use one descriptor at once by holding a shared lock, which the close takes
 * exclusively. Change times and failures are noted without that lock.
 */
#include "zelviolib/local/COpenFile.h"

#include "zelviolib/local/CUnflushedVolumes.h"

#include <mutex>

namespace ZelvioLib {

COpenFile::COpenFile(int fd, bool canRead, bool canWrite, bool created, const FileIdentity& identity)
    : fd_(fd), canRead_(canRead), canWrite_(canWrite), created_(created), identity_(identity) {}

COpenFile::Use::Use(COpenFile& file) : file_(file) { file_.usage_.lock_shared(); }

COpenFile::Use::~Use() { file_.usage_.unlock_shared(); }

void COpenFile::NoteChange(std::atomic<long long>& cell, long long changed) {
    long long noted = cell.load();
    // A failed exchange reloads noted: noting 70 over 50 stops without storing if another thread
    // has put 80 there meanwhile.
    while (noted < changed && !cell.compare_exchange_weak(noted, changed)) {
    }
}

void COpenFile::set_Batch(std::shared_ptr<CUnflushedVolumes> batch) {
    std::lock_guard<std::mutex> guard(batchLock_);
    batch_ = std::move(batch);
}

void COpenFile::NoteFailure(int error) const {
    std::shared_ptr<CUnflushedVolumes> batch;
    {
        std::lock_guard<std::mutex> guard(batchLock_);
        batch = batch_;
    }
    if (batch)
        batch->NoteFailure(identity_.device, error);
}

int COpenFile::Close() {
    // A thread that still holds a Use must not get here: it would wait for itself.
    std::unique_lock<std::shared_mutex> exclusive(usage_);
    return fd_.Close();
}

} // namespace ZelvioLib
