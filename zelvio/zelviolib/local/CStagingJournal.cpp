#include "zelviolib/local/CStagingJournal.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/UserFolders.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr const char* kHeader = "quolvex-staging 1";
constexpr const char* kJournalSuffix = ".journal";

struct Identity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const Identity&) const = default;
};

// A time in nanoseconds since 1970.
long long Nanoseconds(const struct statx_timestamp& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool ReadIdentity(int folderFd, const char* name, int flags, Identity& identity, struct statx* out = nullptr) {
    struct statx status {};
    if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | STATX_BTIME | STATX_NLINK, &status) != 0)
        return false;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    if (out != nullptr)
        *out = status;
    return true;
}

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

// One recorded folder of a journal.
struct FolderRecord {
    Identity identity;
    std::string path;
};

struct Journal {
    long long begun = 0;
    std::vector<FolderRecord> folders;
};

// The journal's text: the header with the time it was begun, then one record per
// folder, "<device> <inode> <length of path> <path>\n" (a path may hold any byte).
bool Parse(const std::string& text, Journal& journal) {
    std::istringstream in(text);
    std::string word1, word2;
    if (!(in >> word1 >> word2 >> journal.begun) || word1 + " " + word2 != kHeader)
        return false;
    for (;;) {
        FolderRecord record;
        std::size_t length = 0;
        if (!(in >> record.identity.device >> record.identity.inode >> length))
            return true; // a record cut short by the end of the process is left out
        if (in.get() != ' ')
            return true;
        record.path.resize(length);
        if (!in.read(record.path.data(), static_cast<std::streamsize>(length)) || in.get() != '\n')
            return true;
        journal.folders.push_back(std::move(record));
    }
}

// Removes name from the open folder when it is a copy the ended process left: a
// regular file made after the journal was begun that no live process holds, still
// the file checked when it is unlinked. True when removed.
bool RemoveIfAbandoned(int folderFd, const std::string& name, const std::string& path, long long begun) {
    // Only a regular file is opened: opening a device or a pipe can do things.
    Identity entryIdentity;
    struct statx entry {};
    if (!ReadIdentity(folderFd, name.c_str(), 0, entryIdentity, &entry) || !S_ISREG(entry.stx_mode))
        return false;
    CUniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    Identity held;
    struct statx status {};
    if (!file.IsValid() || !ReadIdentity(file.get(), "", AT_EMPTY_PATH, held, &status) || !S_ISREG(status.stx_mode)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot check the temporary file %s: %d", Shown(path), errno);
        return false;
    }
    // Made before the journal was begun, it is no copy of that process: a user's file
    // moved aside under a temporary name must stay. Without a birth time there is no
    // telling.
    if ((status.stx_mask & STATX_BTIME) == 0 || Nanoseconds(status.stx_btime) < begun)
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false; // a live process is writing it
    Identity now;
    if (!ReadIdentity(folderFd, name.c_str(), 0, now) || !(now == held))
        return false; // the name went to another file meanwhile
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the temporary file %s: %d", Shown(path), errno);
        return false;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Removed the temporary file %s left by a process that ended",
                                 Shown(path));
    return true;
}

// Removes the abandoned copies of one recorded folder; the number removed.
int CleanFolder(const FolderRecord& record, long long begun) {
    CUniqueFd folder(::open(record.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    Identity found;
    if (!folder.IsValid() || !ReadIdentity(folder.get(), "", AT_EMPTY_PATH, found) || !(found == record.identity))
        return 0; // gone, or another folder under its name now
    CUniqueFd listed(::dup(folder.get()));
    DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr)
        return 0;
    listed.Release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (CStagingNames::IsCopyName(std::string_view(entry->d_name)))
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names)
        if (RemoveIfAbandoned(folder.get(), name, CLocalPath::Join(record.path, name), begun))
            ++removed;
    return removed;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Cleans the folders of the journal at path (read through fd, whose lock the caller
// holds) and deletes it; the number of files removed.
int CleanJournal(int fd, const std::string& path) {
    int removed = 0;
    Journal journal;
    if (Parse(ReadAll(fd), journal))
        for (const FolderRecord& record : journal.folders)
            removed += CleanFolder(record, journal.begun);
    ::unlink(path.c_str());
    return removed;
}

} // namespace

CStagingJournal& CStagingJournal::Instance() {
    static CStagingJournal instance;
    return instance;
}

CStagingJournal::~CStagingJournal() {
    std::lock_guard<std::mutex> guard(lock_);
    if (journal_ < 0)
        return;
    // A process that ends in order takes its journal along, and whatever its copies
    // left that nothing holds any more.
    CUniqueFd reader(::open(journalPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (reader.IsValid())
        CleanJournal(reader.get(), journalPath_);
    ::close(journal_);
}

std::string CStagingJournal::JournalFolder(const std::string& stateHome) {
    const std::string state = stateHome.empty() ? Platform::CUserFolders::StateHome() : stateHome;
    return state.empty() ? state : state + "/vantrel/quolvex/staging";
}

bool CStagingJournal::OpenJournal(int heldFd) {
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
    // The journal's time is that of the first copy it holds at the latest: that copy
    // was made just before.
    long long begun = Now();
    struct statx first {};
    if (::statx(heldFd, "", AT_EMPTY_PATH, STATX_BTIME, &first) == 0 && (first.stx_mask & STATX_BTIME) != 0)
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
    const std::string header = std::string(kHeader) + " " + std::to_string(begun) + "\n";
    if (CPosixIo::WriteAll(fd.get(), header.data(), header.size()) != 0)
        return false;
    journal_ = fd.Release();
    journalPath_ = path;
    failed_ = false;
    return true;
}

bool CStagingJournal::Record(const std::string& folder) {
    Identity identity;
    if (!ReadIdentity(AT_FDCWD, folder.c_str(), 0, identity))
        return false;
    const std::string line = std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
                             std::to_string(folder.size()) + " " + folder + "\n";
    return CPosixIo::WriteAll(journal_, line.data(), line.size()) == 0;
}

void CStagingJournal::Hold(int fd, const std::string& path) {
    // The lock goes with the descriptor: closing the copy's handle ends it.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const std::string folder = CLocalPath::Parent(path);
    std::lock_guard<std::mutex> guard(lock_);
    if (recorded_.count(folder) != 0 || !OpenJournal(fd))
        return;
    if (Record(folder))
        recorded_.insert(folder);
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
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        // Held: its process lives (this one's own included).
        if (!fd.IsValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        removed += CleanJournal(fd.get(), path);
    }
    return removed;
}

} // namespace ZelvioLib
