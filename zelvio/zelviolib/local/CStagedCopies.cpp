/*
 * Keeps a locked table from a copy's temporary path to its open descriptors, identity and change
 * cell. Remember adds an entry, the read methods answer from its descriptors instead of opening
 * the path again, and Forget or Delete takes it out. Forgetting or replacing an entry also
 * releases its identity in CStagingJournal; Delete does so only when the file is gone from its
 * name.
 */
#include "zelviolib/local/CStagedCopies.h"

#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CStagingJournal.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace ZelvioLib {

void CStagedCopies::Remember(const std::string& path, int folder, int fd, const FileIdentity& identity,
                             COpenFile::ChangeCell changed, long long made) {
    // Takes over the folder's descriptor first, so that the early return below closes it too.
    auto copy = std::make_unique<Copy>(folder);
    if (!copy->folder.IsValid())
        return;
    copy->identity = identity;
    copy->changed = std::move(changed);
    copy->made = made;
    copy->name = CLocalPath::LastComponent(path);
    // A duplicate shares the open file description, and a flock belongs to that: it lasts until
    // both descriptors are closed. Opening the file anew would not carry it.
    copy->held.emplace(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    // Descriptors are made and closed outside the lock (a close lets go of a lock on the
    // file, which takes the kernel a while): the other workers' copies go on meanwhile.
    std::unique_ptr<Copy> replaced;
    // Locals are destroyed in reverse order, so this guard unlocks before replaced, or a copy the
    // full table did not take, closes its descriptors.
    std::lock_guard<std::mutex> guard(lock_);
    auto found = copies_.find(path);
    if (found != copies_.end()) {
        // Adds no entry, so a known path is taken even when the table is at kLimit.
        replaced = std::exchange(found->second, std::move(copy));
    } else if (copies_.size() < kLimit) {
        copies_.emplace(path, std::move(copy));
    }
    // The copy that stood at this path before was emptied into this one or is gone.
    if (replaced)
        CStagingJournal::Instance().Release(replaced->identity);
}

bool CStagedCopies::Holds(const std::string& path, const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = copies_.find(path);
    return found != copies_.end() && found->second->held && found->second->identity == identity;
}

bool CStagedCopies::ReadCopy(const std::string& path, CRemover::Written& now, long long& lastWritten) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = copies_.find(path);
    if (found == copies_.end() || !found->second->held)
        return false;
    const Copy& copy = *found->second;
    lastWritten = copy.changed ? copy.changed->load() : 0;
    return CRemover::ReadWritten(copy.held->get(), now) && now.identity == copy.identity;
}

bool CStagedCopies::ReadPlacing(const std::string& path, Placing& placing) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = copies_.find(path);
    if (found == copies_.end() || !found->second->held)
        return false;
    const Copy& copy = *found->second;
    placing.copy = copy.identity;
    placing.made = copy.made;
    placing.changed = copy.changed ? copy.changed->load() : 0;
    // A change time of 0 (no cell, or no write known) fails as well, before the folder is read;
    // the other fields of placing are filled by then.
    return placing.changed != 0 && CRecordedFolder::ReadIdentity(copy.folder.get(), "", AT_EMPTY_PATH, placing.folder);
}

bool CStagedCopies::ReadProof(const std::string& path, CRemover::Written& placed) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = copies_.find(path);
    if (found == copies_.end() || !found->second->held)
        return false;
    const int held = found->second->held->get();
    if (!CRemover::ReadWritten(held, placed) || !(placed.identity == found->second->identity))
        return false;
    // The change time just read goes in and what it proves replaces it, so callers never see the
    // raw time.
    placed.changed = CRemovalPolicy::ProofOfOwnWrite(held, placed.changed);
    return true;
}

void CStagedCopies::Forget(const std::string& path) {
    std::unique_ptr<Copy> forgotten; // closed once the lock is let go
    std::lock_guard<std::mutex> guard(lock_);
    auto found = copies_.find(path);
    if (found == copies_.end())
        return;
    // Moved out before the erase, which would otherwise close the descriptors under the lock.
    forgotten = std::move(found->second);
    copies_.erase(found);
    // Called with lock_ held, as in Remember: Release must not come back into this object, whose
    // mutex is not recursive.
    CStagingJournal::Instance().Release(forgotten->identity);
}

COpenFile::ChangeCell CStagedCopies::CellOf(const std::string& path, const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = copies_.find(path);
    if (found == copies_.end() || !(found->second->identity == identity))
        return nullptr;
    return found->second->changed;
}

bool CStagedCopies::Delete(const std::string& path, int& error) {
    std::unique_ptr<Copy> copy;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = copies_.find(path);
        if (found == copies_.end())
            return false;
        // Taking the entry out under the lock makes this call its sole owner: the removal can then
        // run unlocked, and copy keeps the folder open and the file held until the return.
        copy = std::move(found->second);
        copies_.erase(found);
    }
    const CRemover::Written written {copy->identity, copy->changed ? copy->changed->load() : 0};
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    error = CRemover::Remove(copy->folder.get(), copy->name, path, written, outcome);
    // Not at its name any more: nothing of it is left for a clean-up to find.
    if (error == 0 || error == ENOENT)
        CStagingJournal::Instance().Release(copy->identity);
    // True says only that path was remembered. After a failed removal the entry is gone all the
    // same, so a second call returns false.
    return true;
}

} // namespace ZelvioLib
