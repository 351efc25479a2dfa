#include "zelviolib/local/records/CProcessRecords.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/CUniqueFd.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr std::string_view kSetAsideSuffix = ".set-aside";
constexpr std::string_view kMakingSuffix = ".new";

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

// Now by the clock files get their times from: the kernel stamps them with its coarse
// clock, which lags the precise one by up to a tick, so that a file made just after a
// precise reading can be born before it. Read so, a record is begun no later than the
// birth of any file made after it.
long long Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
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

// When the record at path was begun, by its name ("<pid>-<begun><suffix>"); 0 when
// the name does not say.
long long BegunOf(const std::string& path) {
    const std::size_t dash = path.find('-', path.rfind('/') + 1);
    long long begun = 0;
    if (dash != std::string::npos)
        std::from_chars(path.data() + dash + 1, path.data() + path.size(), begun);
    return begun;
}

// The records that wait for volumes that are away, as they were when they were last
// read (their paths), each with the epoch of the mount table then; at most kMaxWaiting,
// past which they are read each time. Any thread.
constexpr std::size_t kMaxWaiting = 4 * CProcessRecords::kMaxKeptForLater;

struct Waiting {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
    struct timespec modified {};
    std::uint64_t epoch = 0;

    static Waiting Of(const struct stat& status, std::uint64_t epoch) {
        return {status.st_dev, status.st_ino, status.st_size, status.st_ctim, status.st_mtim, epoch};
    }
    bool operator==(const Waiting& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               epoch == other.epoch;
    }
};

std::mutex& WaitingLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

std::map<std::string, Waiting>& WaitingRecords() { // guarded by WaitingLock()
    static auto* const waiting = new std::map<std::string, Waiting>;
    return *waiting;
}

// Whether the record at path, now as `status`, waited at `epoch` unchanged.
bool StillWaits(const std::string& path, const struct stat& status, std::uint64_t epoch) {
    if (epoch == 0)
        return false;
    std::lock_guard<std::mutex> hold(WaitingLock());
    const auto waiting = WaitingRecords().find(path);
    return waiting != WaitingRecords().end() && waiting->second == Waiting::Of(status, epoch);
}

// Remembers (wait) or forgets the record at path.
void SetWaiting(const std::string& path, const struct stat& status, std::uint64_t epoch, bool wait) {
    std::lock_guard<std::mutex> hold(WaitingLock());
    if (!wait || epoch == 0)
        WaitingRecords().erase(path);
    else if (WaitingRecords().size() < kMaxWaiting || WaitingRecords().count(path) != 0)
        WaitingRecords()[path] = Waiting::Of(status, epoch);
}

// Forgets the waiting records of folder that are no longer among `records`.
void ForgetGone(const std::string& folder, const std::vector<std::string>& listed, std::string_view suffix) {
    const std::set<std::string> records(listed.begin(), listed.end());
    std::lock_guard<std::mutex> hold(WaitingLock());
    const std::string prefix = folder + "/";
    for (auto waiting = WaitingRecords().lower_bound(prefix);
         waiting != WaitingRecords().end() && waiting->first.compare(0, prefix.size(), prefix) == 0;) {
        const std::string& path = waiting->first;
        const bool ours = path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(),
                                                                        suffix) == 0;
        const bool gone = ours && path.find('/', prefix.size()) == std::string::npos && records.count(path) == 0;
        waiting = gone ? WaitingRecords().erase(waiting) : std::next(waiting);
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

} // namespace

CProcessRecords::CProcessRecords(std::string_view suffix, const char16_t* what)
    : suffix_(suffix), what_(what) {}

bool CProcessRecords::Forked() {
    if (!forks_.Forked())
        return false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    failed_ = false;
    begun_ = 0;
    return true;
}

int CProcessRecords::Append(std::string_view line) {
    const off_t before = ::lseek(fd_, 0, SEEK_CUR);
    std::size_t done = 0;
    const int error = CPosixIo::WriteAll(fd_, line.data(), line.size(), done);
    if (error != 0 && done > 0 && before >= 0 && ::ftruncate(fd_, before) == 0)
        ::lseek(fd_, before, SEEK_SET);
    return error;
}

bool CProcessRecords::Open(const std::function<std::string()>& folder, std::string_view headerPrefix, int madeFd) {
    if (fd_ >= 0 || failed_)
        return fd_ >= 0;
    fd_ = Create(folder(), headerPrefix, madeFd);
    failed_ = fd_ < 0;
    return !failed_;
}

int CProcessRecords::Create(const std::string& folder, std::string_view headerPrefix, int madeFd) {
    if (folder.empty())
        return -1;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    long long begun = Now();
    struct statx made {};
    if (::statx(madeFd, "", AT_EMPTY_PATH, STATX_BTIME, &made) == 0 && (made.stx_mask & STATX_BTIME) != 0)
        begun = std::min(begun, static_cast<long long>(made.stx_btime.tv_sec) * 1000000000LL + made.stx_btime.tv_nsec);
    const std::string path = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(begun) + suffix_;
    const std::string header = std::string(headerPrefix) + std::to_string(begun) + "\n";
    const int fd = MakeHeld(path, header);
    if (fd < 0) {
        // Tried again at later steps: said once.
        if (!failureLogged_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot keep a %s in %s: %s", Base::String(what_),
                                         Shown(folder), Platform::DescribeErrno(errno));
        failureLogged_ = true;
        return -1;
    }
    begun_ = begun;
    path_ = path;
    return fd;
}

int CProcessRecords::MakeHeld(const std::string& path, std::string_view text) {
    // Made under a name the clean-up passes over, and named a record only once it is
    // locked.
    const std::string making = path + std::string(kMakingSuffix);
    // A clean-up that takes the file between the open and the lock for a dead
    // process's leftover unlinks it: then it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CUniqueFd fd(::open(making.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsValid())
            return -1;
        struct stat status {};
        if (!CRemovalPolicy::Hold(fd.get()) || ::fstat(fd.get(), &status) != 0 || status.st_nlink == 0)
            continue;
        if (CPosixIo::WriteAll(fd.get(), text.data(), text.size()) != 0 || ::rename(making.c_str(), path.c_str()) != 0)
            break;
        return fd.Release();
    }
    const int error = errno;
    ::unlink(making.c_str());
    errno = error;
    return -1;
}

bool CProcessRecords::Rewrite(std::string_view text) {
    if (fd_ < 0)
        return false;
    // The old record stays held until the new one stands at its name: a clean-up that
    // opened the old one just before finds it held, or unlinked (and passes it over).
    const int fd = MakeHeld(path_, text);
    if (fd < 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot rewrite the %s %s: %s", Base::String(what_), Shown(path_),
                                     Platform::DescribeErrno(errno));
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    return true;
}

void CProcessRecords::SetAside(const std::string& path, const char16_t* why) const {
    const bool moved = ::rename(path.c_str(), (path + std::string(kSetAsideSuffix)).c_str()) == 0;
    Base::CLog::Instance().Write(kLogLevel, u"Ignored the %s %s (%s)%s", Base::String(what_), Shown(path),
                                 Base::String(why), moved ? Base::String(u"; set aside") : Base::String(u""));
}

int CProcessRecords::Clean(int fd, const std::string& path, const struct stat& status, std::uint64_t epoch,
                           const Obey& obey, bool& kept) const {
    kept = false;
    const CRemovalPolicy::JournalKind kind = CRemovalPolicy::JudgeJournal(fd);
    if (kind != CRemovalPolicy::JournalKind::Usable) {
        SetAside(path, Why(kind));
        return 0;
    }
    std::string text;
    int removed = 0;
    const Read read = ReadBounded(fd, CRemovalPolicy::kMaxJournalBytes, text) ? obey(text, removed) : Read::NotOurs;
    if (read == Read::NotOurs) {
        SetAside(path, u"not readable as one");
        return 0;
    }
    if (read == Read::Obeyed)
        ::unlink(path.c_str());
    else if (read == Read::ObeyedInPart)
        SetAside(path, u"some lines not readable");
    kept = read == Read::KeepForLater || read == Read::WaitForVolumes;
    SetWaiting(path, status, epoch, read == Read::WaitForVolumes);
    return removed;
}

void CProcessRecords::KeepBounded(std::vector<std::pair<long long, std::string>>& kept) const {
    if (kept.size() <= kMaxKeptForLater)
        return;
    std::sort(kept.begin(), kept.end());
    for (std::size_t oldest = 0; oldest < kept.size() - kMaxKeptForLater; ++oldest)
        SetAside(kept[oldest].second, u"one of too many kept for a later start");
}

int CProcessRecords::RemoveAbandoned(const std::string& folder, const Obey& obey, std::uint64_t epoch) const {
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> records;
    std::vector<std::string> unfinished;
    const std::string making = suffix_ + std::string(kMakingSuffix);
    const auto endsWith = [](std::string_view name, std::string_view end) {
        return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
    };
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (endsWith(name, suffix_))
            records.push_back(folder + "/" + std::string(name));
        else if (endsWith(name, making))
            unfinished.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
    // A record being made or rewritten is held from its first byte: one nobody holds
    // was left by a process that ended meanwhile, and the record it was to replace
    // still holds the whole text.
    for (const std::string& path : unfinished) {
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        if (fd.IsValid() && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid() && CRemovalPolicy::Hold(fd.get()))
            ::unlink(path.c_str());
    }
    int removed = 0;
    std::vector<std::pair<long long, std::string>> kept; // by when they were begun
    for (const std::string& path : records) {
        // Never blocks: a FIFO under a record's name opens at once (and is set aside).
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.IsValid()) {
            if (errno == ELOOP)
                SetAside(path, u"a link");
            continue;
        }
        // Held: its process lives (this one's own included), and nothing about it is
        // judged, whatever it holds. A regular file is asked first: every record is
        // one. Unlinked once held: its live process has just rewritten it.
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0)
            continue;
        if (S_ISREG(status.st_mode) &&
            (!CRemovalPolicy::Hold(fd.get()) || ::fstat(fd.get(), &status) != 0 || status.st_nlink == 0))
            continue;
        bool keptForLater = true;
        if (!StillWaits(path, status, epoch))
            removed += Clean(fd.get(), path, status, epoch, obey, keptForLater);
        if (keptForLater)
            kept.emplace_back(BegunOf(path), path);
    }
    KeepBounded(kept);
    ForgetGone(folder, records, suffix_);
    return removed;
}

} // namespace ZelvioLib
