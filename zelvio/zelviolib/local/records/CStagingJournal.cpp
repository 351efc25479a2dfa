/*
 * Keeps counts in memory that decide when a folder's entry in the step record begins and ends.
 * Announce, Hold and RecordStagedFolder all reach RecordName, which writes the entry once per
 * folder identity, mark and path; Release and EndAnnouncement lower the counts and let EndIfUnkept
 * end it. held_ leads from a copy back to its folder's entry. Public operations take lock_ and
 * drop a forked parent's state before they use the maps, and the private helpers that change the
 * maps rely on that.
 */
#include "zelviolib/local/records/CStagingJournal.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CStepRecord.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

// Asks about the descriptor itself through the empty path. A 0 means the time could not be read,
// which RecordFolder turns into an error.
long long ChangeTimeOf(int fd) {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_CTIME, &status) != 0)
        return 0;
    return CRemovalPolicy::ChangeTime(status);
}

// Device 5, inode 12 and change time 900 give the line "c 5 12 900", while CopyKey gives "c5 12".
// The time is left out of the key, so Wrote can put a newer time under the same one.
std::string CopyLine(const FileIdentity& copy, long long changed) {
    return "c " + std::to_string(copy.device) + " " + std::to_string(copy.inode) + " " + std::to_string(changed) +
           "\n";
}

} // namespace

CStagingJournal& CStagingJournal::Instance() {
    // Never destroyed: workers may still stage copies while the process runs its exit
    // handlers. What an ending process leaves (copies still open then) is removed by
    // the next start, through the record the system unlocks when the process is gone.
    static CStagingJournal* const instance = new CStagingJournal;
    return *instance;
}

std::string CStagingJournal::CopyKey(const FileIdentity& copy) {
    return "c" + std::to_string(copy.device) + " " + std::to_string(copy.inode);
}

void CStagingJournal::DropParentsSteps() {
    if (!forks_.Forked())
        return;
    recorded_.clear();
    held_.clear();
}

// An unmarked name answers 0 with an empty mark and an identity left unread, so callers must test
// the mark as well as the error.
int CStagingJournal::ReadFolder(int folder, const std::string& folderPath, const std::string& name, std::string& mark,
                                FileIdentity& identity) {
    mark = CRemovalPolicy::JournalMark(name);
    if (mark.empty())
        return 0;
    if (folderPath.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    // The fallback keeps a failure that left errno at 0 from being returned as success.
    if (!CRecordedFolder::ReadIdentity(folder, "", AT_EMPTY_PATH, identity))
        return errno != 0 ? errno : ENOTDIR;
    return 0;
}

std::vector<CStagingJournal::RecordedName>::iterator CStagingJournal::Find(std::vector<RecordedName>& names,
                                                                           const std::string& mark,
                                                                           const std::string& folderPath) {
    return std::find_if(names.begin(), names.end(), [&](const RecordedName& recorded) {
        // The path counts too: one folder reached by two paths gets two entries, each with its own
        // counts.
        return recorded.mark == mark && recorded.path == folderPath;
    });
}

// The pointer leads into a vector in recorded_, so it is good only while lock_ is held and that
// vector does not change.
CStagingJournal::RecordedName* CStagingJournal::RecordName(int folder, const FileIdentity& identity,
                                                            const std::string& mark, const std::string& folderPath,
                                                            int made, int& error) {
    error = 0;
    // This creates an empty list for a folder not seen before; the failure path below takes it out
    // again, so recorded_ keeps no empty lists.
    std::vector<RecordedName>& names = recorded_[identity];
    const auto found = Find(names, mark, folderPath);
    if (found != names.end())
        return &*found;
    const std::string text = CStepRecord::IdentityText(identity.device, identity.inode, identity.birth) + " " + mark +
                             " " + CStepRecord::PathText(folderPath);
    error = CStepRecord::Instance().Put("d" + text, "d " + text + "\n", made, {{folder, ""}});
    if (error != 0) {
        // The flag covers the whole process: after the first failure later ones are returned but
        // not logged, whatever their folder.
        if (!noRecord_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot record the temporary files in %s: %s",
                                         Base::String::FromUtf8(folderPath), Platform::DescribeErrno(error));
        noRecord_ = true;
        if (names.empty())
            recorded_.erase(identity);
        return nullptr;
    }
    names.push_back(RecordedName {mark, folderPath, "d" + text});
    return &names.back();
}

// May erase both the entry and the folder's list, so callers must not use either iterator
// afterwards.
void CStagingJournal::EndIfUnkept(std::map<FileIdentity, std::vector<RecordedName>>::iterator names,
                                  std::vector<RecordedName>::iterator found) {
    if (found->copies > 0 || found->announced > 0 || found->kept)
        return;
    CStepRecord::Instance().End(found->key);
    names->second.erase(found);
    if (names->second.empty())
        recorded_.erase(names);
}

int CStagingJournal::RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made,
                                   const FileIdentity* copy) {
    std::string mark;
    FileIdentity identity;
    if (const int error = ReadFolder(folder, folderPath, name, mark, identity); error != 0 || mark.empty())
        return error;
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    int error = 0;
    RecordedName* const found = RecordName(folder, identity, mark, folderPath, made, error);
    if (found == nullptr)
        return error;
    if (copy == nullptr) {
        found->kept = true; // a staged folder: nothing releases it
        return 0;
    }
    // A copy not held before starts here with zero holds. Held twice, it has holds at 2 but adds
    // only 1 to its folder's copies, and two releases are needed to let it go.
    HeldCopy& held = held_[*copy];
    if (held.holds++ > 0)
        return 0;
    ++found->copies;
    held.folder = identity;
    held.mark = mark;
    held.path = folderPath;
    // A copy on a volume without birth times is recorded itself, with its change time.
    if (copy->birth == 0) {
        held.changed = ChangeTimeOf(made);
        error = held.changed != 0 ? CStepRecord::Instance().Put(CopyKey(*copy), CopyLine(*copy, held.changed))
                                  : (errno != 0 ? errno : EIO);
        // Set before the release below, so that ReleaseLocked ends the copy's own entry only when
        // there is one.
        held.recorded = error == 0;
        if (error != 0) {
            // Undoes the hold just counted: holds falls from 1 to 0, copies drops by one, and the
            // folder's entry ends if nothing else keeps it. found and held may be dangling after
            // this.
            ReleaseLocked(*copy);
            return error;
        }
    }
    return 0;
}

int CStagingJournal::Announce(int folder, const std::string& folderPath, const std::string& name,
                              FileIdentity& announced) {
    std::string mark;
    FileIdentity identity;
    // Cleared first, so that a failure or an unmarked name leaves the default identity, which
    // CStagingAnnouncement reads as nothing announced.
    announced = FileIdentity();
    if (const int error = ReadFolder(folder, folderPath, name, mark, identity); error != 0 || mark.empty())
        return error;
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    int error = 0;
    // Nothing has been made yet, hence -1 in place of a descriptor.
    RecordedName* const found = RecordName(folder, identity, mark, folderPath, -1, error);
    if (found == nullptr)
        return error;
    ++found->announced;
    announced = identity;
    return 0;
}

// Name and path must be those given to Announce, since the entry is found by them. If a copy was
// held meanwhile, announced falls to 0 but copies is still 1, so the entry lives on until that
// copy's Release.
void CStagingJournal::EndAnnouncement(const FileIdentity& folder, const std::string& folderPath,
                                      const std::string& name) {
    const std::string mark = CRemovalPolicy::JournalMark(name);
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto names = recorded_.find(folder);
    if (names == recorded_.end())
        return;
    const auto found = Find(names->second, mark, folderPath);
    if (found == names->second.end())
        return;
    // The count is unsigned, so taking one from 0 would wrap to a huge value and keep the entry
    // forever.
    if (found->announced > 0)
        --found->announced;
    EndIfUnkept(names, found);
}

int CStagingJournal::Hold(int fd, int folder, const std::string& folderPath, const std::string& name,
                          const FileIdentity& copy, bool heldAlready) {
    // The lock goes with the descriptor: closing the copy's handle ends it.
    if (!CRemovalPolicy::Hold(fd) && !heldAlready) {
        // Another holder is an answer for the caller, not a volume without locks, so it is neither
        // logged nor turned into success.
        if (errno == EWOULDBLOCK)
            return EWOULDBLOCK;
        std::lock_guard<std::mutex> guard(lock_);
        if (!noLocks_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot hold the temporary file %s: %s",
                                         Base::String::FromUtf8(CLocalPath::Join(folderPath, name)),
                                         Platform::DescribeErrno(errno));
        noLocks_ = true;
        return 0;
    }
    return RecordFolder(folder, folderPath, name, fd, &copy);
}

// With no copy passed on, nothing enters held_ and the entry is marked kept, so no Release can end
// it.
void CStagingJournal::Hold(int fd, int folder, const std::string& folderPath, const std::string& name) {
    CRemovalPolicy::Hold(fd);
    RecordFolder(folder, folderPath, name, fd, nullptr);
}

void CStagingJournal::Wrote(const FileIdentity& copy, long long changed) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto held = held_.find(copy);
    // Skips copies that are not held, those without an entry of their own, and a time already
    // recorded, which saves a write.
    if (held == held_.end() || !held->second.recorded || held->second.changed == changed)
        return;
    // Not recorded, the copy still carries its last recorded change time: the next
    // start then finds it changed since, and trashes it rather than deleting it.
    if (CStepRecord::Instance().Put(CopyKey(copy), CopyLine(copy, changed)) == 0)
        held->second.changed = changed;
}

void CStagingJournal::Release(const FileIdentity& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    ReleaseLocked(copy);
}

void CStagingJournal::ReleaseLocked(const FileIdentity& copy) {
    const auto held = held_.find(copy);
    // Only the last of several holds goes further; an unknown copy is ignored, so releasing twice
    // does no harm.
    if (held == held_.end() || --held->second.holds > 0)
        return;
    if (held->second.recorded)
        CStepRecord::Instance().End(CopyKey(copy));
    // The folder, mark and path come from held, which is why its erase waits until the end.
    const auto names = recorded_.find(held->second.folder);
    if (names != recorded_.end()) {
        const auto found = Find(names->second, held->second.mark, held->second.path);
        if (found != names->second.end()) {
            if (found->copies > 0)
                --found->copies;
            EndIfUnkept(names, found);
        }
    }
    held_.erase(held);
}

int CStagingJournal::RecordStagedFolder(int folder, const std::string& folderPath, const std::string& name) {
    if (CRemovalPolicy::JournalMark(name).empty())
        return 0;
    // Opened without following links and only as a folder, so a link or file under that name fails
    // here with its errno. The descriptor stays open while RecordFolder passes it on as the entry
    // just made.
    const CUniqueFd made(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return made.IsValid() ? RecordFolder(folder, folderPath, name, made.get(), nullptr) : errno;
}

} // namespace ZelvioLib
