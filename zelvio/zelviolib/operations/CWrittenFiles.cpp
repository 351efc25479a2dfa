/*
 * Keeps the tally of what a batch wrote, and moves counts from unsettled to reached or not reached
 * once their file system has been flushed. Add records files while operations run, Settle flushes
 * and judges, and the counting methods add up the entries that match. The same lock guards the
 * source deletions that moves hand over for later. Calls into a file system are made without that
 * lock.
 */
#include "zelviolib/operations/CWrittenFiles.h"

#include "base/Exception.h"
#include "platform/Util.h"
#include "zelviolib/model/IFileSystem.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace ZelvioLib {

namespace {

void AddTo(FileCount& to, const FileCount& count) {
    to.files += count.files;
    to.bytes += count.bytes;
}

} // namespace

// A negative slot and a null file system are wildcards, so slot -1 with null matches every entry.
bool CWrittenFiles::Matches(const Key& key, int slot, IFileSystem* fileSystem) {
    return (slot < 0 || std::get<0>(key) == slot) && (fileSystem == nullptr || std::get<1>(key) == fileSystem);
}

void CWrittenFiles::Add(int slot, IFileSystem* fileSystem, const Base::String& path, std::uint64_t bytes) {
    // The folder's text is compared exactly as part of the key, so two spellings of one folder get
    // an entry each, and each is judged by its own path.
    const Base::String folderPath = Platform::CUtil::GetStringBeforeLastWack(path);
    std::lock_guard<std::mutex> guard(lock_);
    Folder& folder = folders_[Key(slot, fileSystem, std::u16string(folderPath.View()))];
    ++folder.unsettled.files;
    folder.unsettled.bytes += bytes;
    if (folder.unsettledPath.IsNullOrEmpty())
        folder.unsettledPath = path;
    if (folder.path.IsNullOrEmpty())
        folder.path = path;
    if (std::find(fileSystems_.begin(), fileSystems_.end(), fileSystem) == fileSystems_.end())
        fileSystems_.push_back(fileSystem);
}

CWrittenFiles::Flush CWrittenFiles::Settle(IFileSystem* fileSystem, DWORD& error) {
    error = 0;
    // What a disk did not take is taken back from its name (the version it replaced back
    // there), as a sync's copies are: nothing told failed stays looking like the copy.
    const BOOL flushed = fileSystem->FlushWrites(IFileSystem::Unconfirmed::TakenBack);
    if (!flushed) {
        error = fileSystem->GetLastError();
        // A failed flush with no error code says nothing about the disks, so the counts are left
        // unsettled for a later Settle to judge.
        if (error == ERROR_SUCCESS)
            return Flush::Unasked;
    }
    // The folders this flush covered, and what it found of each (asked outside the lock:
    // the file system may be the peer's).
    std::vector<std::pair<Key, Base::String>> unsettled;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [key, folder] : folders_)
            if (std::get<1>(key) == fileSystem && folder.unsettled.files != 0)
                unsettled.emplace_back(key, folder.unsettledPath);
    }
    std::vector<DWORD> errors;
    for (const auto& [key, path] : unsettled) {
        DWORD own = ERROR_SUCCESS;
        if (!flushed) {
            try {
                own = fileSystem->GetFlushError(path);
            } catch (Base::Exception* raw) {
                // The exception is thrown as a pointer and has to be freed here. error is not zero
                // at this point, as that case returned above, so the folder counts as not reached.
                const std::unique_ptr<Base::Exception> e(raw);
                own = error;
            }
        }
        errors.push_back(own);
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < unsettled.size(); ++i) {
        Folder& folder = folders_[unsettled[i].first];
        // Say two folders hold 3 and 2 unsettled files, and the second is judged with error 21:
        // reached of the first grows by 3, notReached of the second by 2, and both start again
        // from zero unsettled.
        if (errors[i] == ERROR_SUCCESS) {
            AddTo(folder.reached, folder.unsettled);
        } else {
            AddTo(folder.notReached, folder.unsettled);
            // Only the first failure is kept, so that the path and the error FirstNotReached
            // returns belong together even after further flushes fail.
            if (folder.notReachedPath.IsNullOrEmpty()) {
                folder.notReachedPath = folder.unsettledPath;
                folder.error = errors[i];
            }
        }
        folder.unsettled = FileCount();
        folder.unsettledPath = Base::String();
    }
    return flushed ? Flush::Taken : Flush::Failed;
}

// Drops settled results as well as unsettled ones, but leaves the file system in fileSystems_, so
// get_FileSystems still lists it.
void CWrittenFiles::Forget(int slot, IFileSystem* fileSystem) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = folders_.begin(); it != folders_.end();)
        it = Matches(it->first, slot, fileSystem) ? folders_.erase(it) : std::next(it);
}

FileCount CWrittenFiles::Written(int slot, IFileSystem* fileSystem) const {
    FileCount count;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, folder] : folders_)
        if (Matches(key, slot, fileSystem)) {
            AddTo(count, folder.unsettled);
            AddTo(count, folder.reached);
            AddTo(count, folder.notReached);
        }
    return count;
}

FileCount CWrittenFiles::NotReached(int slot, IFileSystem* fileSystem) const {
    FileCount count;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, folder] : folders_)
        if (Matches(key, slot, fileSystem))
            AddTo(count, folder.notReached);
    return count;
}

Base::String CWrittenFiles::FirstNotReached(IFileSystem* fileSystem, DWORD& error) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, folder] : folders_)
        if (Matches(key, -1, fileSystem) && folder.notReached.files != 0) {
            error = folder.error;
            return folder.notReachedPath;
        }
    error = 0;
    return Base::String();
}

std::vector<std::pair<IFileSystem*, Base::String>> CWrittenFiles::FoldersOf(int slot) const {
    std::vector<std::pair<IFileSystem*, Base::String>> folders;
    std::lock_guard<std::mutex> guard(lock_);
    // The slot is compared directly here, without Matches, so -1 is no wildcard.
    for (const auto& [key, folder] : folders_)
        if (std::get<0>(key) == slot)
            folders.emplace_back(std::get<1>(key), folder.path);
    return folders;
}

void CWrittenFiles::set_DefersDeletions(bool value) {
    std::lock_guard<std::mutex> guard(lock_);
    defersDeletions_ = value;
}

bool CWrittenFiles::get_DefersDeletions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return defersDeletions_;
}

void CWrittenFiles::DeferDeletion(int slot, SourceDeletion deletion) {
    std::lock_guard<std::mutex> guard(lock_);
    deferred_.emplace_back(slot, std::move(deletion));
}

std::vector<std::pair<int, CWrittenFiles::SourceDeletion>> CWrittenFiles::TakeDeferred() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<int, SourceDeletion>> taken;
    // The swap empties the list under the lock, so each deletion is handed out once, and the
    // caller can run them in the order they were deferred with the lock free.
    taken.swap(deferred_);
    return taken;
}

std::vector<IFileSystem*> CWrittenFiles::get_FileSystems() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fileSystems_;
}

} // namespace ZelvioLib
