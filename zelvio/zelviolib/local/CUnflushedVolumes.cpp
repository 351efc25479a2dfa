#include "zelviolib/local/CUnflushedVolumes.h"

#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/FolderKeys.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace ZelvioLib {

namespace {

long long MonotonicNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

bool CUnflushedVolumes::IsVolumeFailure(int error) {
    return error == EIO || error == EROFS || error == ENXIO || error == ENODEV || error == ENOTCONN;
}

CUniqueFd CUnflushedVolumes::Hold(unsigned long long device, int fd, const std::string& folderPath, int& error) {
    error = 0;
    CUniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    // Another volume mounted there since names nothing of this one.
    if (folder.IsValid() && ::fstat(folder.get(), &status) == 0 && status.st_dev == device)
        return folder;
    // A folder that cannot be read (or no longer leads to the volume): the file's own
    // descriptor, opened before its first write, holds the volume as well.
    CUniqueFd file(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (!file.IsValid())
        error = fd >= 0 && errno != 0 ? errno : EIO;
    return file;
}

void CUnflushedVolumes::KeepFolder(unsigned long long device, const std::string& folderPath) {
    if (!keepsFolders_)
        return;
    if (folders_.size() < kMaxFolders || folders_.count(folderPath) != 0)
        folders_[folderPath] = device;
}

std::uint32_t CUnflushedVolumes::Number(unsigned long long device) {
    const auto found = numbers_.find(device);
    if (found != numbers_.end())
        return found->second;
    const auto number = static_cast<std::uint32_t>(numbers_.size() + 1);
    numbers_.emplace(device, number);
    return number;
}

std::uint32_t CUnflushedVolumes::Note(unsigned long long device, int fd, const std::string& folderPath) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        KeepFolder(device, folderPath);
        if (volumes_.count(device) != 0)
            return Number(device);
    }
    // Opened outside the lock: a volume that stops answering holds up no other writer.
    int error = 0;
    Held held;
    held.fd = Hold(device, fd, folderPath, error);
    held.readOnly = held.fd.IsValid() && CPosixIo::IsReadOnly(held.fd.get());
    // A volume that cannot be held cannot be flushed: nothing written to it is confirmed.
    held.failure = error;
    std::lock_guard<std::mutex> guard(lock_);
    if (volumes_.count(device) == 0) {
        if (const auto failed = failures_.find(device); failed != failures_.end()) {
            held.failure = held.failure != 0 ? held.failure : failed->second;
            failures_.erase(failed);
        }
        volumes_.emplace(device, std::move(held));
    }
    return Number(device);
}

void CUnflushedVolumes::NoteFailure(unsigned long long device, int error) {
    if (!IsVolumeFailure(error))
        return;
    std::lock_guard<std::mutex> guard(lock_);
    const auto held = volumes_.find(device);
    int& failure = held != volumes_.end() ? held->second.failure : failures_[device];
    if (failure == 0)
        failure = error;
}

void CUnflushedVolumes::Renamed(const std::string& from, const std::string& to) {
    if (!keepsFolders_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    MoveFolderKeys(folders_, from, to);
}

int CUnflushedVolumes::FlushAndJudge(const Held& held) {
    // A volume nothing holds cannot be flushed: nothing written to it is confirmed.
    const int fd = held.fd.get();
    if (fd < 0)
        return EIO;
    int error = CPosixIo::FlushVolume(fd);
    // The folder itself too: on a volume served by a driver in user space only a flush of
    // a file or folder of its own reaches the driver's device.
    if (error == 0) {
        error = CPosixIo::Flush(fd, CPosixIo::Part::Whole);
        // A folder that takes no flush of its own (some drivers refuse it) was put on its
        // device with the volume; a volume read-only from the start was written nothing.
        if (error == EINVAL || error == ENOSYS || (error == EROFS && held.readOnly))
            error = 0;
    }
    // Read-only since the batch began: a kernel that gave up on the volume after a write
    // error answers its flushes with success, and what it had not written is lost.
    if (error == 0 && !held.readOnly && CPosixIo::IsReadOnly(fd))
        error = EROFS;
    return error;
}

int CUnflushedVolumes::Settle(Held& held, int error, Unconfirmed unconfirmed) {
    std::vector<FileIdentity> placed;
    placed.swap(held.placed);
    if (placed.empty())
        return error;
    CUnconfirmedCopies& copies = CUnconfirmedCopies::Instance();
    // Confirmed, once that is recorded: a confirmation the record does not hold is none
    // (the next start would take the copies from their names).
    if (error == 0 && (error = copies.Confirmed(placed)) == 0)
        return 0;
    // Left to the user, told failed: their records end where they can.
    if (unconfirmed == Unconfirmed::Kept) {
        copies.Confirmed(placed);
        return error;
    }
    std::vector<FileIdentity> settled;
    copies.TakeBack(placed, settled);
    // A take-back is done only once it is on the device too.
    if (!settled.empty()) {
        if (FlushAndJudge(held) == 0)
            copies.Confirmed(settled);
        else
            copies.Leave(settled);
    }
    return error;
}

std::vector<CUnflushedVolumes::Flushed> CUnflushedVolumes::Flush(Unconfirmed unconfirmed) {
    std::map<unsigned long long, Held> volumes;
    std::map<std::string, unsigned long long> folders;
    std::vector<Flushed> flushed;
    {
        std::unique_lock<std::mutex> guard(lock_);
        // A flush within the batch tells its failure, and gives back what it did not
        // confirm, before the batch is judged.
        flushed_.wait(guard, [this] { return flushing_ == 0; });
        volumes.swap(volumes_);
        folders.swap(folders_);
        for (const auto& [device, held] : volumes)
            flushed.push_back({device, Number(device), 0});
    }
    // Outside the lock: a slow volume holds up no writer of the next batch.
    std::size_t index = 0;
    for (auto& [device, held] : volumes) {
        int error = FlushAndJudge(held);
        if (held.failure != 0)
            error = held.failure;
        flushed[index++].error = Settle(held, error, unconfirmed);
    }
    std::lock_guard<std::mutex> guard(lock_);
    flushedFolders_.swap(folders);
    flushedErrors_.clear();
    firstError_ = 0;
    for (const Flushed& volume : flushed) {
        flushedErrors_[volume.device] = volume.error;
        if (firstError_ == 0)
            firstError_ = volume.error;
    }
    return flushed;
}

int CUnflushedVolumes::FlushOne(unsigned long long device) {
    Held held;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = volumes_.find(device);
        if (found == volumes_.end())
            return 0;
        held = std::move(found->second);
        volumes_.erase(found);
    }
    int error = FlushAndJudge(held);
    if (held.failure != 0)
        error = held.failure;
    return Settle(held, error, Unconfirmed::TakenBack);
}

bool CUnflushedVolumes::IsFull(const Held& held) {
    // A volume that failed already is settled by the batch's own flush.
    if (held.failure != 0)
        return false;
    return held.placed.size() >= kMaxPlacedPerVolume ||
           (!held.placed.empty() && MonotonicNow() - held.firstPlaced >= kMaxUnconfirmedAge);
}

CUnflushedVolumes::~CUnflushedVolumes() {
    std::unique_lock<std::mutex> guard(lock_);
    flushed_.wait(guard, [this] { return flushing_ == 0; });
}

int CUnflushedVolumes::Placing(unsigned long long device, const FileIdentity& copy, const FileIdentity& folder,
                               const std::string& path, long long made, long long changed) {
    // A volume that failed in this batch takes no more copies: none could be told done.
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto held = volumes_.find(device);
        if (held != volumes_.end() && held->second.failure != 0)
            return held->second.failure;
    }
    if (const int error = CUnconfirmedCopies::Instance().Placing(copy, folder, path, made, changed))
        return error;
    // Its volume is held since the copy was opened for writing; held now where it was not.
    Note(device, -1, CLocalPath::Parent(path));
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Held& held = volumes_[device];
        if (held.placed.empty())
            held.firstPlaced = MonotonicNow();
        held.placed.push_back(copy);
        full = IsFull(held);
    }
    if (full)
        FlushIfFull(device);
    return 0;
}

void CUnflushedVolumes::Placed(const FileIdentity& copy, long long changed) {
    CUnconfirmedCopies::Instance().Placed(copy, changed);
}

void CUnflushedVolumes::Replaced(const FileIdentity& copy, const CTrash::Trashed& trashed, const std::string& aside) {
    CUnconfirmedCopies::Instance().Replaced(copy, trashed, aside);
}

void CUnflushedVolumes::NotPlaced(const FileIdentity& copy) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto held = volumes_.find(copy.device);
        if (held != volumes_.end())
            std::erase(held->second.placed, copy);
    }
    CUnconfirmedCopies::Instance().NotPlaced(copy);
}

void CUnflushedVolumes::FlushIfFull(unsigned long long device) {
    Held probe;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = volumes_.find(device);
        if (found == volumes_.end() || !IsFull(found->second))
            return;
        probe.fd.Reset(found->second.fd.IsValid() ? ::fcntl(found->second.fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
        probe.readOnly = found->second.readOnly;
        probe.placed.swap(found->second.placed);
        ++flushing_;
    }
    // On a thread of its own: the call that placed the copy (a peer's, which waits a
    // minute at most) does not wait for a slow stick; the batch's flush waits for it.
    std::thread([this, device, probe = std::move(probe)]() mutable { FlushWithinBatch(device, probe); }).detach();
}

void CUnflushedVolumes::FlushWithinBatch(unsigned long long device, Held& probe) {
    // The descriptor shares what the volume's errors were last reported to: a failure
    // found here stays with the volume for the batch's own flush.
    int error = FlushAndJudge(probe);
    if (error == 0)
        error = CUnconfirmedCopies::Instance().Confirmed(probe.placed);
    std::lock_guard<std::mutex> guard(lock_);
    if (error != 0) {
        const auto found = volumes_.find(device);
        if (found == volumes_.end()) {
            CUnconfirmedCopies::Instance().Leave(probe.placed);
        } else {
            if (found->second.failure == 0)
                found->second.failure = error;
            found->second.placed.insert(found->second.placed.end(), probe.placed.begin(), probe.placed.end());
        }
    }
    --flushing_;
    flushed_.notify_all();
}

int CUnflushedVolumes::ErrorOf(const std::string& folderPath) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto folder = flushedFolders_.find(folderPath);
    if (folder == flushedFolders_.end())
        return firstError_;
    const auto error = flushedErrors_.find(folder->second);
    return error != flushedErrors_.end() ? error->second : firstError_;
}

std::uint32_t CUnflushedVolumes::NumberOf(unsigned long long device) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = numbers_.find(device);
    return found != numbers_.end() ? found->second : 0;
}

void CUnflushedVolumes::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    volumes_.clear();
    failures_.clear();
    numbers_.clear();
    folders_.clear();
}

} // namespace ZelvioLib
