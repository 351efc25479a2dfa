#include "zelviolib/local/CUnfinishedFiles.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CRemovalPolicy.h"
#include "zelviolib/local/CStagingJournal.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr std::string_view kHeader = "quolvex-unfinished 1 ";
constexpr std::string_view kSuffix = ".unfinished";
// The record is rewritten once it is larger than this and mostly finished files.
constexpr std::size_t kCompactAfter = 64 * 1024;

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

std::string IdentityText(const CLocalFileSystem::FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.birth);
}

// What an ended process's record says: its mark, when it was begun and the files it
// had not finished, by path.
struct Record {
    std::string mark;
    long long begun = 0;
    std::map<std::tuple<unsigned long long, unsigned long long, long long>,
             std::pair<CLocalFileSystem::FileIdentity, std::string>>
        files;
};

// Reads a record's text, never past its end.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}
    bool AtEnd() const { return at_ >= text_.size(); }
    template <class Number>
    bool Read(Number& number, char after) {
        const char* end = text_.data() + text_.size();
        const auto [stop, error] = std::from_chars(text_.data() + at_, end, number);
        if (error != std::errc() || stop == end || *stop != after)
            return false;
        at_ = static_cast<std::size_t>(stop - text_.data()) + 1;
        return true;
    }
    // length bytes followed by `after`.
    bool Read(std::string& bytes, std::size_t length, char after) {
        if (text_.size() - at_ < length + 1 || text_[at_ + length] != after)
            return false;
        bytes.assign(text_.substr(at_, length));
        at_ += length + 1;
        return true;
    }
    bool Skip(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected)
            return false;
        at_ += expected.size();
        return true;
    }
    bool ReadIdentity(CLocalFileSystem::FileIdentity& identity, char after) {
        return Read(identity.device, ' ') && Read(identity.inode, ' ') && Read(identity.birth, after);
    }
    bool RestIsCutShort() const { return text_.find('\n', at_) == std::string_view::npos; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The header "quolvex-unfinished 1 <mark> <begun>\n", then "+ <identity> <length of
// path> <path>\n" for a file begun and "- <identity>\n" for one finished. False when
// the text is no record of this program's; a last line cut short by the end of its
// process is left out.
bool Parse(std::string_view text, Record& record) {
    Parser in(text);
    if (!in.Skip(kHeader) || !in.Read(record.mark, CStagingNames::ProcessMark().size(), ' ') ||
        !in.Read(record.begun, '\n'))
        return false;
    while (!in.AtEnd()) {
        const bool cutShortAllowed = in.RestIsCutShort();
        CLocalFileSystem::FileIdentity identity;
        std::size_t length = 0;
        std::string path;
        if (in.Skip("+ ")) {
            if (!in.ReadIdentity(identity, ' ') || !in.Read(length, ' ') || length > CRemovalPolicy::kMaxRecordedPath ||
                !in.Read(path, length, '\n'))
                return cutShortAllowed;
            record.files[{identity.device, identity.inode, identity.birth}] = {identity, path};
        } else if (in.Skip("- ")) {
            if (!in.ReadIdentity(identity, '\n'))
                return cutShortAllowed;
            record.files.erase({identity.device, identity.inode, identity.birth});
        } else {
            return cutShortAllowed;
        }
    }
    return true;
}

// Unlinks the file at path when it still is the recorded one and the policy lets it
// go; true when removed.
bool RemoveIfAbandoned(const CLocalFileSystem::FileIdentity& recorded, const std::string& path, const Record& record) {
    const std::string name = CLocalPath::LastComponent(path);
    CUniqueFd folder(::open(CLocalPath::Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    CLocalFileSystem::FileIdentity found;
    bool regular = false;
    // Only the recorded regular file is opened: opening a device or a pipe can do things.
    if (name.empty() || !folder.IsValid() ||
        CLocalFileSystem::ReadIdentity(folder.get(), name.c_str(), 0, found, regular) != 0 || !regular ||
        !(found == recorded))
        return false;
    CUniqueFd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsValid() || CLocalFileSystem::ReadIdentity(file.get(), "", AT_EMPTY_PATH, found, regular) != 0 ||
        !(found == recorded) || !CRemovalPolicy::IsAbandonedUnfinished(file.get(), record.begun, record.mark))
        return false;
    // Held now: the name is looked at once more, in the same folder, just before it goes.
    if (CLocalFileSystem::ReadIdentity(folder.get(), name.c_str(), 0, found, regular) != 0 || !(found == recorded))
        return false;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the unfinished file %s: %d", Shown(path), errno);
        return false;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Removed the unfinished file %s left by a process that ended", Shown(path));
    return true;
}

void SetAside(const std::string& path, const char16_t* why) {
    const bool moved = ::rename(path.c_str(), (path + ".set-aside").c_str()) == 0;
    Base::CLog::Instance().Write(kLogLevel, u"Ignored the record of unfinished files %s (%s)%s", Shown(path),
                                 Base::String(why), moved ? Base::String(u"; set aside") : Base::String(u""));
}

// Removes what the ended process's record at path (open as fd, locked by the caller)
// left, then deletes the record; a record that is none of this program's is set aside.
int CleanRecord(int fd, const std::string& path) {
    if (CRemovalPolicy::JudgeJournal(fd) != CRemovalPolicy::JournalKind::Usable) {
        SetAside(path, u"not a regular file of this user's of a record's size");
        return 0;
    }
    // Judged no larger than a record may be; one byte more than its size tells one that
    // grew meanwhile.
    struct stat status {};
    std::string text(::fstat(fd, &status) == 0 ? static_cast<std::size_t>(status.st_size) + 1 : 0, '\0');
    std::size_t got = 0;
    Record record;
    if (text.empty() || CPosixIo::ReadFull(fd, text.data(), text.size(), got) != 0 || got == text.size() ||
        !Parse(std::string_view(text.data(), got), record)) {
        SetAside(path, u"not readable as a record");
        return 0;
    }
    int removed = 0;
    for (const auto& [key, file] : record.files)
        if (RemoveIfAbandoned(file.first, file.second, record))
            ++removed;
    ::unlink(path.c_str());
    return removed;
}

long long Now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

CUnfinishedFiles& CUnfinishedFiles::Instance() {
    // Never destroyed: the peer's calls may still run while the process exits.
    static CUnfinishedFiles* const instance = new CUnfinishedFiles;
    return *instance;
}

CUnfinishedFiles::Key CUnfinishedFiles::KeyOf(const CLocalFileSystem::FileIdentity& identity) {
    return {identity.device, identity.inode, identity.birth};
}

bool CUnfinishedFiles::OpenRecord(int heldFd) {
    if (record_ >= 0)
        return true;
    if (failed_)
        return false;
    failed_ = true;
    const std::string folder = CStagingJournal::JournalFolder(std::string());
    if (folder.empty())
        return false;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
    // Begun no later than the first file it holds was made.
    long long begun = Now();
    CLocalFileSystem::FileIdentity first;
    bool regular = false;
    if (CLocalFileSystem::ReadIdentity(heldFd, "", AT_EMPTY_PATH, first, regular) == 0 && first.birth != 0)
        begun = std::min(begun, first.birth);
    // Named a record only once it is locked: no other process takes it for an ended one's.
    const std::string path = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(begun) + std::string(kSuffix);
    const std::string making = path + ".new";
    CUniqueFd fd(::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsValid() || !CRemovalPolicy::Hold(fd.get()) || ::rename(making.c_str(), path.c_str()) != 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot keep a record of unfinished files in %s: %d", Shown(folder),
                                     errno);
        return false;
    }
    header_ = std::string(kHeader) + CStagingNames::ProcessMark() + " " + std::to_string(begun) + "\n";
    if (CPosixIo::WriteAll(fd.get(), header_.data(), header_.size()) != 0)
        return false;
    record_ = fd.Release();
    written_ = header_.size();
    failed_ = false;
    return true;
}

bool CUnfinishedFiles::Append(const std::string& line) {
    std::size_t done = 0;
    const int error = CPosixIo::WriteAll(record_, line.data(), line.size(), done);
    written_ += done;
    return error == 0;
}

void CUnfinishedFiles::Compact() {
    // Only the unfinished files' lines are kept. A crash meanwhile leaves a record that
    // does not parse (set aside: its files stay) or that still names finished files,
    // whose mark is off: they stay too.
    std::string text = header_;
    for (const auto& [key, line] : unfinished_)
        text += line;
    std::size_t done = 0;
    if (::lseek(record_, 0, SEEK_SET) != 0 || CPosixIo::WriteAll(record_, text.data(), text.size(), done) != 0 ||
        ::ftruncate(record_, static_cast<off_t>(text.size())) != 0) {
        // Appends go on after what was written; the record no longer parses.
        written_ = static_cast<std::size_t>(std::max<off_t>(::lseek(record_, 0, SEEK_CUR), 0));
        return;
    }
    written_ = text.size();
}

bool CUnfinishedFiles::Begin(int fd, const std::string& path, const CLocalFileSystem::FileIdentity& identity) {
    // A volume without birth times gives no proof that the name still holds this file.
    if (identity.birth == 0 || path.size() > CRemovalPolicy::kMaxRecordedPath || !CRemovalPolicy::Hold(fd))
        return false;
    const std::string& mark = CStagingNames::ProcessMark();
    const bool marked = ::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0) == 0;
    const int error = errno;
    std::lock_guard<std::mutex> guard(lock_);
    if (!marked) {
        if (!noMarks_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot mark the unfinished file %s: %d", Shown(path), error);
        noMarks_ = true;
        return false;
    }
    if (!OpenRecord(fd))
        return false;
    const std::string line = "+ " + IdentityText(identity) + " " + std::to_string(path.size()) + " " + path + "\n";
    if (!Append(line))
        return false;
    const auto [at, added] = unfinished_.emplace(KeyOf(identity), line);
    if (added)
        unfinishedBytes_ += line.size();
    return true;
}

void CUnfinishedFiles::Finish(int fd, const CLocalFileSystem::FileIdentity& identity) {
    // The mark goes first: once it is off no start removes the file, whatever the
    // record still says.
    ::fremovexattr(fd, kMarkAttribute);
    Forget(identity);
}

void CUnfinishedFiles::Forget(const CLocalFileSystem::FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    Done(KeyOf(identity));
}

void CUnfinishedFiles::Done(const Key& key) {
    const auto found = unfinished_.find(key);
    if (found == unfinished_.end() || record_ < 0)
        return;
    unfinishedBytes_ -= found->second.size();
    unfinished_.erase(found);
    Append("- " + std::to_string(std::get<0>(key)) + " " + std::to_string(std::get<1>(key)) + " " +
           std::to_string(std::get<2>(key)) + "\n");
    if (written_ > kCompactAfter && written_ > 4 * (header_.size() + unfinishedBytes_))
        Compact();
}

int CUnfinishedFiles::RemoveAbandoned(const std::string& stateHome) {
    const std::string folder = CStagingJournal::JournalFolder(stateHome);
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> records;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix)
            records.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : records) {
        // Never blocks: a FIFO under a record's name opens at once (and is set aside).
        CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.IsValid()) {
            if (errno == ELOOP)
                SetAside(path, u"a link");
            continue;
        }
        // Held: its process lives (this one's own included).
        if (CRemovalPolicy::JudgeJournal(fd.get()) == CRemovalPolicy::JournalKind::Usable &&
            !CRemovalPolicy::Hold(fd.get()))
            continue;
        removed += CleanRecord(fd.get(), path);
    }
    return removed;
}

} // namespace ZelvioLib
