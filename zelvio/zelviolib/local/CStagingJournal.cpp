#include "zelviolib/local/CStagingJournal.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/TreeWalk.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CRemovalPolicy.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CUnfinishedFiles.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr std::string_view kHeader = "quolvex-staging 2 ";
constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kSetAsideSuffix = ".set-aside";

// A folder as the journal knows it: another folder made later under the same inode
// number has another birth time, where the volume keeps one.
struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long birth = 0;
    bool operator==(const Identity&) const = default;
    bool operator<(const Identity& other) const {
        return std::tie(device, inode, birth) < std::tie(other.device, other.inode, other.birth);
    }
};

long long Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The identity of a folder (a link to one is followed: the folder is what counts).
bool ReadFolderIdentity(int folderFd, const char* name, int flags, Identity& identity) {
    struct statx status {};
    if (::statx(folderFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0 ||
        !S_ISDIR(status.stx_mode))
        return false;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    identity.birth = (status.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(status.stx_btime) : 0;
    return true;
}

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
};

// Reads the text of a journal from `text` from position `at` on, never past its end.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return at_ >= text_.size(); }
    // A decimal number followed by one space (or, with last, a newline).
    template <class Number>
    bool ReadNumber(Number& number, char after = ' ') {
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const auto [stop, error] = std::from_chars(begin, end, number);
        if (error != std::errc() || stop == end || *stop != after)
            return false;
        at_ = static_cast<std::size_t>(stop - text_.data()) + 1;
        return true;
    }
    // length bytes of any value followed by `after`.
    bool ReadText(std::string& text, std::size_t length, char after) {
        if (text_.size() - at_ < length + 1 || text_[at_ + length] != after)
            return false;
        text.assign(text_.substr(at_, length));
        at_ += length + 1;
        return true;
    }
    bool Skip(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected)
            return false;
        at_ += expected.size();
        return true;
    }
    // True when what is left could be the start of a record cut short by the end of
    // its process: no newline in it.
    bool RestIsCutShort() const { return text_.find('\n', at_) == std::string_view::npos; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The journal's text: the header with the time it was begun, then one record per
// folder and mark, "<device> <inode> <birth> <mark> <length of path> <path>\n" (a
// path may hold any byte). False when the text is no journal of this program's: then
// nothing in it is obeyed. A last record cut short by the end of its process is left
// out.
bool Parse(std::string_view text, Journal& journal) {
    Reader in(text);
    if (!in.Skip(kHeader) || !in.ReadNumber(journal.begun, '\n'))
        return false;
    std::map<std::pair<std::string, Identity>, std::set<std::string>> folders;
    while (!in.AtEnd()) {
        const bool cutShortAllowed = in.RestIsCutShort();
        Identity identity;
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

// Removes name from the open folder when it is a copy the ended process left (asked
// of CRemovalPolicy), still the file checked when it is unlinked. True when removed.
bool RemoveIfAbandoned(int folderFd, const std::string& name, const std::string& path, long long begun) {
    // Only a regular file is opened: opening a device or a pipe can do things.
    struct stat entry {};
    if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode))
        return false;
    CUniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!file.IsValid() || ::fstat(file.get(), &held) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary file %s: %d", Shown(path), errno);
        return false;
    }
    if (!CRemovalPolicy::IsAbandoned(file.get(), begun))
        return false;
    struct stat now {};
    if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != held.st_dev ||
        now.st_ino != held.st_ino)
        return false; // the name went to another file meanwhile
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the temporary file %s: %d", Shown(path), errno);
        return false;
    }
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

// The names of the open folder that `wanted` takes, of at most `limit` entries read.
template <class Wanted>
std::vector<std::string> ListNames(int folderFd, std::size_t limit, const Wanted& wanted) {
    std::vector<std::string> names;
    CUniqueFd listed(::dup(folderFd));
    DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr)
        return names;
    listed.Release();
    std::size_t read = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++read > limit)
            break;
        if (wanted(*entry))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// The open folder fd is the recorded one.
bool IsRecorded(int fd, const FolderRecord& record) {
    Identity found;
    return fd >= 0 && ReadFolderIdentity(fd, "", AT_EMPTY_PATH, found) && found == record.identity;
}

// The recorded folder, renamed within the folder that held it (the usual rename),
// opened (the caller's to close), with its path now; -1 when it is not among the first
// kMaxRenamedSearch entries there. A folder moved elsewhere is not looked for: no
// path leads to it, and searching the volume is no clean-up's business.
int FindRenamed(const FolderRecord& record, std::string& path) {
    constexpr std::size_t kMaxRenamedSearch = 4096;
    const std::string parentPath = CLocalPath::Parent(record.path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid() || parentPath == record.path)
        return -1;
    const std::vector<std::string> found = ListNames(parent.get(), kMaxRenamedSearch, [&](const dirent& entry) {
        Identity identity;
        return (entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN) &&
               ReadFolderIdentity(parent.get(), entry.d_name, AT_SYMLINK_NOFOLLOW, identity) &&
               identity == record.identity;
    });
    if (found.empty())
        return -1;
    CUniqueFd folder(::openat(parent.get(), found.front().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!IsRecorded(folder.get(), record))
        return -1;
    path = CLocalPath::Join(parentPath, found.front());
    Base::CLog::Instance().Write(kLogLevel, u"The folder %s of temporary files is now %s", Shown(record.path),
                                 Shown(path));
    return folder.Release();
}

// Removes the abandoned copies of one recorded folder; the number removed.
int CleanFolder(const FolderRecord& record, long long begun) {
    // A link on the way (the last name included) is followed: the identity says
    // whether it still leads to the recorded folder. Gone, or another folder under its
    // name now: it may have been renamed beside.
    std::string folderPath = record.path;
    CUniqueFd folder(::open(record.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!IsRecorded(folder.get(), record))
        folder.Reset(FindRenamed(record, folderPath));
    if (!folder.IsValid())
        return 0;
    const std::vector<std::string> names =
        ListNames(folder.get(), SIZE_MAX, [&](const dirent& entry) {
            return CRemovalPolicy::IsAbandonedCandidate(std::string_view(entry.d_name), record.marks);
        });
    int removed = 0;
    for (const std::string& name : names) {
        struct stat entry {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const std::string path = CLocalPath::Join(folderPath, name);
        if (S_ISDIR(entry.st_mode) ? RemoveFolderIfAbandoned(folder.get(), name, path, begun)
                                   : RemoveIfAbandoned(folder.get(), name, path, begun))
            ++removed;
    }
    return removed;
}

// At most limit bytes of fd; false when it holds more or cannot be read.
bool ReadBounded(int fd, std::int64_t limit, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (static_cast<std::int64_t>(text.size()) + n > limit)
            return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

const char16_t* Why(CRemovalPolicy::JournalKind kind) {
    switch (kind) {
    case CRemovalPolicy::JournalKind::NotRegular: return u"not a regular file";
    case CRemovalPolicy::JournalKind::NotThisUsers: return u"another user's";
    case CRemovalPolicy::JournalKind::Oversized: return u"too large";
    case CRemovalPolicy::JournalKind::Usable: break;
    }
    return u"unreadable";
}

// Logs why the journal at path is not obeyed and renames it so that no later start
// looks at it again.
void SetAside(const std::string& path, const char16_t* why) {
    const std::string aside = path + kSetAsideSuffix;
    const bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
    Base::CLog::Instance().Write(kLogLevel, u"Ignored the journal of temporary files %s (%s)%s", Shown(path), Base::String(why),
                                 moved ? Base::String(u"; set aside") : Base::String(u""));
}

// Cleans the folders of the journal at path (read through fd, whose lock the caller
// holds) and deletes it; the number of files removed. A journal that is no journal of
// this program's is set aside instead, and nothing it names is touched.
int CleanJournal(int fd, const std::string& path) {
    const CRemovalPolicy::JournalKind kind = CRemovalPolicy::JudgeJournal(fd);
    if (kind != CRemovalPolicy::JournalKind::Usable) {
        SetAside(path, Why(kind));
        return 0;
    }
    std::string text;
    Journal journal;
    if (!ReadBounded(fd, CRemovalPolicy::kMaxJournalBytes, text) || !Parse(text, journal)) {
        SetAside(path, u"not readable as a journal");
        return 0;
    }
    int removed = 0;
    for (const FolderRecord& record : journal.folders)
        removed += CleanFolder(record, journal.begun);
    ::unlink(path.c_str());
    return removed;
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

bool CStagingJournal::OpenJournal(int madeFd) {
    if (journal_ >= 0)
        return true;
    if (failed_)
        return false;
    failed_ = true;
    const std::string folder = JournalFolder(std::string());
    if (folder.empty())
        return false;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    // The journal's time is that of the first entry it records at the latest: that
    // entry was made just before.
    long long begun = Now();
    struct statx first {};
    if (::statx(madeFd, "", AT_EMPTY_PATH, STATX_BTIME, &first) == 0 && (first.stx_mask & STATX_BTIME) != 0)
        begun = std::min(begun, Nanoseconds(first.stx_btime));
    // Made under a name the clean-up passes over, and named a journal only once it is
    // locked: no other process ever takes it for the journal of an ended one.
    const std::string path =
        folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(begun) + kJournalSuffix;
    const std::string making = path + ".new";
    CUniqueFd fd(::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.IsValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), path.c_str()) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot keep a journal of temporary files in %s: %d",
                                     Shown(folder), errno);
        return false;
    }
    const std::string header = std::string(kHeader) + std::to_string(begun) + "\n";
    if (CPosixIo::WriteAll(fd.get(), header.data(), header.size()) != 0)
        return false;
    journal_ = fd.Release();
    journalPath_ = path;
    failed_ = false;
    return true;
}

void CStagingJournal::RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made) {
    const std::string mark = CRemovalPolicy::JournalMark(name);
    Identity identity;
    if (mark.empty() || folderPath.size() > CRemovalPolicy::kMaxRecordedPath ||
        !ReadFolderIdentity(folder, "", AT_EMPTY_PATH, identity))
        return;
    std::string line = std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
                       std::to_string(identity.birth) + " " + mark + " " + std::to_string(folderPath.size()) + " " +
                       folderPath + "\n";
    std::lock_guard<std::mutex> guard(lock_);
    if (recorded_.count(line) != 0 || !OpenJournal(made))
        return;
    if (CPosixIo::WriteAll(journal_, line.data(), line.size()) == 0)
        recorded_.insert(std::move(line));
}

void CStagingJournal::Hold(int fd, int folder, const std::string& folderPath, const std::string& name) {
    // The lock goes with the descriptor: closing the copy's handle ends it.
    CRemovalPolicy::Hold(fd);
    RecordFolder(folder, folderPath, name, fd);
}

void CStagingJournal::RecordStagedFolder(int folder, const std::string& folderPath, const std::string& name) {
    if (CRemovalPolicy::JournalMark(name).empty())
        return;
    const CUniqueFd made(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.IsValid())
        RecordFolder(folder, folderPath, name, made.get());
}

int CStagingJournal::RemoveAbandoned(const std::string& stateHome) {
    const std::string folder = JournalFolder(stateHome);
    if (folder.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> journals;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > std::string(kJournalSuffix).size() &&
            name.compare(name.size() - std::string(kJournalSuffix).size(), std::string::npos, kJournalSuffix) == 0)
            journals.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : journals) {
        // Never blocks: a FIFO under a journal's name opens at once (and is set aside).
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.IsValid()) {
            if (errno == ELOOP)
                SetAside(path, u"a link");
            continue;
        }
        // Held: its process lives (this one's own included).
        if (CRemovalPolicy::JudgeJournal(fd.get()) == CRemovalPolicy::JournalKind::Usable &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        removed += CleanJournal(fd.get(), path);
    }
    removed += CUnfinishedFiles::RemoveAbandoned(stateHome);
    return removed;
}

} // namespace ZelvioLib
