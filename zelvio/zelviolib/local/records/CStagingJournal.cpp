#include "zelviolib/local/records/CStagingJournal.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/TreeWalk.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/records/CRecordReader.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CSetAsides.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr std::string_view kHeader = "quolvex-staging 2 ";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kCopyLine = "c ";
// The journal is replaced by its live records once it is larger than this and mostly
// lapsed records.
constexpr std::size_t kCompactAfter = 64 * 1024;
constexpr const char16_t* kJournalWhat = u"journal of temporary files";

// A folder as the journal knows it: another folder made later under the same inode
// number has another birth time, where the volume keeps one.
using Identity = FileIdentity;

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

// One recorded folder of a journal, with the marks of the copies made in it.
struct FolderRecord {
    Identity identity;
    std::string path;
    std::set<std::string> marks;
};

struct Journal {
    long long begun = 0;
    std::vector<FolderRecord> folders;
    CRemovalPolicy::RecordedCopies copies;
};

// The journal's text: the header with the time it was begun, then one record per
// folder and mark, "<device> <inode> <birth> <mark> <length of path> <path>\n" (a
// path may hold any byte), and, for a copy on a volume without birth times, "c
// <device> <inode> <change time>\n". False when the text is no journal of this
// program's: then nothing in it is obeyed. A last record cut short by the end of its
// process is left out.
bool Parse(std::string_view text, Journal& journal) {
    CRecordReader in(text);
    if (!in.Skip(kHeader) || !in.ReadNumber(journal.begun, '\n'))
        return false;
    std::map<std::pair<std::string, Identity>, std::set<std::string>> folders;
    while (!in.AtEnd()) {
        const bool cutShortAllowed = in.RestIsCutShort();
        Identity identity;
        if (in.Skip(kCopyLine)) {
            long long changed = 0;
            if (!in.ReadNumber(identity.device) || !in.ReadNumber(identity.inode) || !in.ReadNumber(changed, '\n'))
                return cutShortAllowed;
            journal.copies[{identity.device, identity.inode}] = changed;
            continue;
        }
        std::size_t length = 0;
        std::string mark;
        std::string path;
        if (!in.ReadNumber(identity.device) || !in.ReadNumber(identity.inode) || !in.ReadNumber(identity.birth) ||
            !in.ReadText(mark, CStagingNames::ProcessMark().size(), ' ') || !in.ReadNumber(length) ||
            length > CRemovalPolicy::kMaxRecordedPath || !in.ReadText(path, length, '\n'))
            return cutShortAllowed;
        folders[{path, identity}].insert(mark);
    }
    for (auto& [key, marks] : folders)
        journal.folders.push_back(FolderRecord {key.second, key.first, std::move(marks)});
    return true;
}

// Moves the entry name of the open folder (at path) to the Trash of its volume; true
// when moved.
bool Trash(int folderFd, const std::string& name, const std::string& path) {
    bool usable = true;
    const int error = CRemover::Trash(folderFd, name, path, usable);
    if (error != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot move the temporary file %s to the Trash: %d", Shown(path),
                                     error);
        return false;
    }
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Moved the temporary file %s left by a process that ended to the Trash: it was "
                                 u"written after it was recorded",
                                 Shown(path));
    return true;
}

// Removes name from the open folder when it is a copy the ended process left (asked
// of CRemovalPolicy), still the file checked when it is removed: deleted through
// CRemover only while nothing changed it since it was judged, else trashed. True when
// removed.
bool RemoveIfAbandoned(int folderFd, const std::string& name, const std::string& path, const Journal& journal,
                       const std::set<FileIdentity>& setAside) {
    // Only a regular file is opened: opening a device or a pipe can do things.
    struct stat entry {};
    if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
        return false;
    CUniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    CRemover::Written judged;
    if (!file.IsValid() || !CRemover::ReadWritten(file.get(), judged)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary file %s: %d", Shown(path), errno);
        return false;
    }
    // A version of a user's file that a replace left under the copy's name and that
    // could not be put back yet: its record keeps it for a later start.
    if (setAside.count(judged.identity) != 0)
        return false;
    const CRemovalPolicy::Verdict verdict = CRemovalPolicy::JudgeAbandoned(file.get(), journal.begun, journal.copies);
    if (verdict == CRemovalPolicy::Verdict::Keep)
        return false;
    if (verdict == CRemovalPolicy::Verdict::Trash) {
        struct stat held {}, now {};
        if (::fstat(file.get(), &held) != 0 || ::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != held.st_dev || now.st_ino != held.st_ino)
            return false; // the name went to another file meanwhile
        return Trash(folderFd, name, path);
    }
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    const int error = CRemover::Remove(folderFd, name, path, judged, outcome);
    if (error == ENOENT)
        return false; // the name went to another file meanwhile
    if (error != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the temporary file %s: %d", Shown(path), error);
        return false;
    }
    if (outcome == CRemover::Outcome::Deleted)
        Base::CLog::Instance().Write(kLogLevel, u"Removed the temporary file %s left by a process that ended",
                                     Shown(path));
    return true;
}

// Removes the staged folder `name` of the open folder, whole, when the ended process
// made it (asked of CRemovalPolicy) and it holds no more than the policy's bound: its
// tree is emptied through the descriptor checked here (links inside are removed,
// never followed), and the folder goes while its name still is that folder. True when
// removed.
bool RemoveFolderIfAbandoned(int folderFd, const std::string& name, const std::string& path, long long begun) {
    CUniqueFd staged(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (!staged.IsValid() || ::fstat(staged.get(), &held) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary folder %s: %d", Shown(path), errno);
        return false;
    }
    if (!CRemovalPolicy::IsAbandonedFolder(staged.get(), begun))
        return false;
    std::int64_t entries = 0;
    const int counted = Platform::CTreeWalk::Walk(
        staged.get(),
        [&](int, const struct stat&, const std::string&, const struct stat&) {
            return ++entries > CRemovalPolicy::kMaxStagedFolderEntries ? EFBIG : 0;
        },
        [](int, const std::string&) { return 0; });
    if (counted != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Left the temporary folder %s: %s", Shown(path),
                                     Base::String(counted == EFBIG ? u"too many entries" : u"cannot be read"));
        return false;
    }
    // "." of the checked descriptor: the very folder checked, whatever its name leads to.
    if (!Platform::CFileSystem::DeleteDirectoryTree(staged.get(), ".", Shown(path).c_str())) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot empty the temporary folder %s: %u", Shown(path),
                                     Platform::GetLastError());
        return false;
    }
    struct stat now {};
    if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != held.st_dev ||
        now.st_ino != held.st_ino || ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the emptied temporary folder %s: %d", Shown(path),
                                     errno);
        return false;
    }
    Base::CLog::Instance().Write(kLogLevel,
                                 u"Removed the temporary folder %s (%d entries) left by a process that ended",
                                 Shown(path), static_cast<int>(entries));
    return true;
}

// Removes the abandoned copies of one recorded folder; the number removed.
int CleanFolder(const FolderRecord& record, const Journal& journal, const std::set<FileIdentity>& setAside) {
    std::string folderPath;
    CUniqueFd folder(CRecordedFolder::Open(record.path, record.identity, folderPath));
    if (!folder.IsValid())
        return 0;
    const std::vector<std::string> names =
        CRecordedFolder::ListNames(folder.get(), SIZE_MAX, [&](const dirent& entry) {
            return CRemovalPolicy::IsAbandonedCandidate(std::string_view(entry.d_name), record.marks);
        });
    int removed = 0;
    for (const std::string& name : names) {
        struct stat entry {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = CLocalPath::Join(folderPath, name);
        if (S_ISDIR(entry.st_mode) ? RemoveFolderIfAbandoned(folder.get(), name, path, journal.begun)
                                   : RemoveIfAbandoned(folder.get(), name, path, journal, setAside))
            ++removed;
    }
    return removed;
}

// Cleans the folders of a journal's text, passing over the versions of users' files
// in setAside; false, touching nothing, when the text is no journal of this program's.
CProcessRecords::Read ObeyJournal(std::string_view text, int& removed, const std::set<FileIdentity>& setAside) {
    Journal journal;
    if (!Parse(text, journal))
        return CProcessRecords::Read::NotOurs;
    for (const FolderRecord& record : journal.folders)
        removed += CleanFolder(record, journal, setAside);
    return CProcessRecords::Read::Obeyed;
}

} // namespace

CStagingJournal& CStagingJournal::Instance() {
    // Never destroyed: workers may still stage copies while the process runs its exit
    // handlers. What an ending process leaves (copies still open then) is removed by
    // the next start, through the journal the system unlocks when the process is gone;
    // an exit itself reads no folder again.
    static CStagingJournal* const instance = new CStagingJournal;
    return *instance;
}

std::string CStagingJournal::JournalFolder(const std::string& stateHome) {
    const std::string state = stateHome.empty() ? Platform::CUserFolders::StateHome() : stateHome;
    return state.empty() ? state : state + "/vantrel/quolvex/staging";
}

CStagingJournal::CStagingJournal() : journal_(kJournalSuffix, kJournalWhat) {}

bool CStagingJournal::OpenJournal(int madeFd) {
    // The journal's time is that of the first entry it records at the latest: that
    // entry was made just before.
    return journal_.Open([] { return JournalFolder(std::string()); }, kHeader, madeFd);
}

bool CStagingJournal::Append(const std::string& line) {
    if (journal_.Append(line) != 0)
        return false;
    written_ += line.size();
    return true;
}

void CStagingJournal::DropParentsSteps() {
    if (!journal_.Forked())
        return;
    recorded_.clear();
    held_.clear();
    written_ = 0;
    liveBytes_ = 0;
}

void CStagingJournal::Lapse(std::size_t bytes) {
    liveBytes_ -= bytes;
    const std::string header = std::string(kHeader) + std::to_string(journal_.Begun()) + "\n";
    if (written_ <= kCompactAfter || written_ <= 4 * (header.size() + liveBytes_))
        return;
    std::string text = header;
    text.reserve(header.size() + liveBytes_);
    for (const auto& [identity, names] : recorded_)
        for (const RecordedName& recorded : names)
            text += recorded.line;
    for (const auto& [identity, copy] : held_)
        text += copy.line;
    // When it cannot be replaced, appends go on in the old one.
    if (journal_.Rewrite(text))
        written_ = text.size();
}

void CStagingJournal::RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made,
                                   const FileIdentity* copy) {
    const std::string mark = CRemovalPolicy::JournalMark(name);
    Identity identity;
    if (mark.empty() || folderPath.size() > CRemovalPolicy::kMaxRecordedPath ||
        !CRecordedFolder::ReadIdentity(folder, "", AT_EMPTY_PATH, identity))
        return;
    // A copy on a volume without birth times is recorded itself, with its change time.
    std::string copyLine;
    if (copy != nullptr && copy->birth == 0) {
        struct statx status {};
        if (::statx(made, "", AT_EMPTY_PATH, STATX_CTIME, &status) != 0)
            return;
        copyLine = std::string(kCopyLine) + std::to_string(copy->device) + " " + std::to_string(copy->inode) + " " +
                   std::to_string(static_cast<long long>(status.stx_ctime.tv_sec) * 1000000000LL +
                                  status.stx_ctime.tv_nsec) +
                   "\n";
    }
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    if (!OpenJournal(made))
        return;
    if (written_ == 0)
        written_ = static_cast<std::size_t>(std::max<off_t>(::lseek(journal_.Fd(), 0, SEEK_CUR), 0));
    std::vector<RecordedName>& names = recorded_[identity];
    const auto same = [&](const RecordedName& recorded) {
        return recorded.mark == mark && recorded.path == folderPath;
    };
    auto found = std::find_if(names.begin(), names.end(), same);
    if (found == names.end()) {
        std::string line = std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
                           std::to_string(identity.birth) + " " + mark + " " + std::to_string(folderPath.size()) +
                           " " + folderPath + "\n";
        if (!Append(line)) {
            if (names.empty())
                recorded_.erase(identity);
            return;
        }
        liveBytes_ += line.size();
        names.push_back(RecordedName {mark, folderPath, std::move(line), 0});
        found = names.end() - 1;
    }
    if (copy == nullptr) {
        found->kept = true; // a staged folder: nothing releases it
        return;
    }
    HeldCopy& held = held_[*copy];
    if (held.holds++ == 0) {
        ++found->copies;
        held.folder = identity;
        held.mark = mark;
        held.path = folderPath;
        if (!copyLine.empty() && Append(copyLine)) {
            held.line = std::move(copyLine);
            liveBytes_ += held.line.size();
        }
    }
}

bool CStagingJournal::Hold(int fd, int folder, const std::string& folderPath, const std::string& name,
                           const FileIdentity& copy, bool heldAlready) {
    // The lock goes with the descriptor: closing the copy's handle ends it.
    if (!CRemovalPolicy::Hold(fd) && !heldAlready) {
        if (errno == EWOULDBLOCK)
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        if (!noLocks_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot hold the temporary file %s: %d",
                                         Shown(CLocalPath::Join(folderPath, name)), errno);
        noLocks_ = true;
        return true;
    }
    RecordFolder(folder, folderPath, name, fd, &copy);
    return true;
}

void CStagingJournal::Hold(int fd, int folder, const std::string& folderPath, const std::string& name) {
    CRemovalPolicy::Hold(fd);
    RecordFolder(folder, folderPath, name, fd, nullptr);
}

void CStagingJournal::Release(const FileIdentity& copy) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto held = held_.find(copy);
    if (held == held_.end() || --held->second.holds > 0)
        return;
    std::size_t lapsed = held->second.line.size();
    const auto names = recorded_.find(held->second.folder);
    if (names != recorded_.end()) {
        const auto found = std::find_if(names->second.begin(), names->second.end(), [&](const RecordedName& recorded) {
            return recorded.mark == held->second.mark && recorded.path == held->second.path;
        });
        if (found != names->second.end() && found->copies > 0 && --found->copies == 0 && !found->kept) {
            lapsed += found->line.size();
            names->second.erase(found);
            if (names->second.empty())
                recorded_.erase(names);
        }
    }
    held_.erase(held);
    Lapse(lapsed);
}

void CStagingJournal::RecordStagedFolder(int folder, const std::string& folderPath, const std::string& name) {
    if (CRemovalPolicy::JournalMark(name).empty())
        return;
    const CUniqueFd made(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.IsValid())
        RecordFolder(folder, folderPath, name, made.get(), nullptr);
}

int CStagingJournal::RemoveAbandoned(const std::string& stateHome) {
    // Versions of users' files an ended process had moved away from their names first:
    // put back or into the Trash, they are no longer where a clean-up looks.
    std::set<FileIdentity> setAside;
    CSetAsides::RestoreAbandoned(stateHome, &setAside);
    int removed = CProcessRecords(kJournalSuffix, kJournalWhat)
                      .RemoveAbandoned(JournalFolder(stateHome), [&](std::string_view text, int& count) {
                          return ObeyJournal(text, count, setAside);
                      });
    removed += CUnfinishedFiles::RemoveAbandoned(stateHome);
    return removed;
}

} // namespace ZelvioLib
