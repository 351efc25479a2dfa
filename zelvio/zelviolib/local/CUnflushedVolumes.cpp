#include "zelviolib/local/CUnflushedVolumes.h"

#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/FolderKeys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace ZelvioLib {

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

int CUnflushedVolumes::Judge(const Held& held) {
    const int fd = held.fd.get();
    int error = fd < 0 ? 0 : CPosixIo::FlushVolume(fd);
    // The folder itself too: on a volume served by a driver in user space only a flush of
    // a file or folder of its own reaches the driver's device.
    if (error == 0 && fd >= 0) {
        error = CPosixIo::Flush(fd, CPosixIo::Part::Whole);
        // A folder that takes no flush of its own (some drivers refuse it) was put on its
        // device with the volume; a volume read-only from the start was written nothing.
        if (error == EINVAL || error == ENOSYS || (error == EROFS && held.readOnly))
            error = 0;
    }
    // Read-only since the batch began: a kernel that gave up on the volume after a write
    // error answers its flushes with success, and what it had not written is lost.
    if (error == 0 && fd >= 0 && !held.readOnly && CPosixIo::IsReadOnly(fd))
        error = EROFS;
    return held.failure != 0 ? held.failure : error;
}

std::vector<CUnflushedVolumes::Flushed> CUnflushedVolumes::Flush() {
    std::map<unsigned long long, Held> volumes;
    std::map<std::string, unsigned long long> folders;
    std::vector<Flushed> flushed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        volumes.swap(volumes_);
        folders.swap(folders_);
        for (const auto& [device, held] : volumes)
            flushed.push_back({device, Number(device), 0});
    }
    // Outside the lock: a slow volume holds up no writer of the next batch.
    std::size_t index = 0;
    for (const auto& [device, held] : volumes)
        flushed[index++].error = Judge(held);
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
    return Judge(held);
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
