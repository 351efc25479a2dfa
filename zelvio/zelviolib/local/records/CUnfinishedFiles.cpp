#include "zelviolib/local/records/CUnfinishedFiles.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/records/CRecordReader.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CStagingJournal.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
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
constexpr const char16_t* kWhat = u"record of unfinished files";

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

std::string IdentityText(const FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.birth);
}

// What an ended process's record says: its mark, when it was begun and the files it
// had not finished, by path.
struct Record {
    std::string mark;
    long long begun = 0;
    std::map<std::tuple<unsigned long long, unsigned long long, long long>,
             std::pair<FileIdentity, std::string>>
        files;
    // The change time the last write of each left it with.
    std::map<std::tuple<unsigned long long, unsigned long long, long long>, long long> changed;
};

bool ReadIdentity(CRecordReader& in, FileIdentity& identity, char after) {
    return in.ReadNumber(identity.device) && in.ReadNumber(identity.inode) && in.ReadNumber(identity.birth, after);
}

// The header "quolvex-unfinished 1 <mark> <begun>\n", then "+ <identity> <length of
// path> <path>\n" for a file begun, "= <identity> <change time>\n" for a write that
// left it so and "- <identity>\n" for one finished. False when
// the text is no record of this program's; a last line cut short by the end of its
// process is left out.
bool Parse(std::string_view text, Record& record) {
    CRecordReader in(text);
    if (!in.Skip(kHeader) || !in.ReadText(record.mark, CStagingNames::ProcessMark().size(), ' ') ||
        !in.ReadNumber(record.begun, '\n'))
        return false;
    while (!in.AtEnd()) {
        const bool cutShortAllowed = in.RestIsCutShort();
        FileIdentity identity;
        std::size_t length = 0;
        std::string path;
        if (in.Skip("+ ")) {
            if (!ReadIdentity(in, identity, ' ') || !in.ReadNumber(length) || length > CRemovalPolicy::kMaxRecordedPath ||
                !in.ReadText(path, length, '\n'))
                return cutShortAllowed;
            record.files[{identity.device, identity.inode, identity.birth}] = {identity, path};
        } else if (in.Skip("= ")) {
            long long changed = 0;
            if (!ReadIdentity(in, identity, ' ') || !in.ReadNumber(changed, '\n'))
                return cutShortAllowed;
            record.changed[{identity.device, identity.inode, identity.birth}] = changed;
        } else if (in.Skip("- ")) {
            if (!ReadIdentity(in, identity, '\n'))
                return cutShortAllowed;
            record.files.erase({identity.device, identity.inode, identity.birth});
        } else {
            return cutShortAllowed;
        }
    }
    return true;
}

// Removes the file at path when it still is the recorded one and the policy lets it
// go: for good when unchanged since its last recorded write, else into the Trash
// (CRemover); true when removed.
bool RemoveIfAbandoned(const FileIdentity& recorded, const std::string& path, const Record& record) {
    const std::string name = CLocalPath::LastComponent(path);
    CUniqueFd folder(::open(CLocalPath::Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileIdentity found;
    bool regular = false;
    // Only the recorded regular file is opened: opening a device or a pipe can do things.
    if (name.empty() || !folder.IsValid() ||
        FileIdentity::Read(folder.get(), name.c_str(), 0, found, regular) != 0 || !regular ||
        !(found == recorded))
        return false;
    CUniqueFd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsValid() || FileIdentity::Read(file.get(), "", AT_EMPTY_PATH, found, regular) != 0 ||
        !(found == recorded) || !CRemovalPolicy::IsAbandonedUnfinished(file.get(), record.begun, record.mark))
        return false;
    // Held now: the name is looked at once more, in the same folder, just before it goes.
    const auto changed = record.changed.find({recorded.device, recorded.inode, recorded.birth});
    const CRemover::Written written {recorded, changed != record.changed.end() ? changed->second : 0};
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    if (const int error = CRemover::Remove(folder.get(), name, path, written, outcome)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the unfinished file %s: %d", Shown(path), error);
        return false;
    }
    if (outcome == CRemover::Outcome::Deleted)
        Base::CLog::Instance().Write(kLogLevel, u"Removed the unfinished file %s left by a process that ended",
                                     Shown(path));
    return true;
}

} // namespace

CUnfinishedFiles::CUnfinishedFiles() : record_(kSuffix, kWhat) {}

CUnfinishedFiles::Key CUnfinishedFiles::KeyOf(const FileIdentity& identity) {
    return {identity.device, identity.inode, identity.birth};
}

CUnfinishedFiles& CUnfinishedFiles::Instance() {
    // Never destroyed: the peer's calls may still run while the process exits.
    static CUnfinishedFiles* const instance = new CUnfinishedFiles;
    return *instance;
}

bool CUnfinishedFiles::OpenRecord(int heldFd) {
    if (record_.Fd() >= 0)
        return true;
    // Begun no later than the first file it holds was made.
    const std::string prefix = std::string(kHeader) + CStagingNames::ProcessMark() + " ";
    if (!record_.Open([] { return CStagingJournal::JournalFolder(std::string()); }, prefix, heldFd))
        return false;
    header_ = prefix + std::to_string(record_.Begun()) + "\n";
    written_ = header_.size();
    return true;
}

bool CUnfinishedFiles::Append(const std::string& line) {
    if (record_.Append(line) != 0)
        return false;
    written_ += line.size();
    return true;
}

void CUnfinishedFiles::DropParentsSteps() {
    if (!record_.Forked())
        return;
    unfinished_.clear();
    written_ = 0;
    unfinishedBytes_ = 0;
}

void CUnfinishedFiles::Compact() {
    // Only the unfinished files' lines are kept, the record replaced whole: a crash
    // meanwhile leaves the old record or the new one. When it cannot be rewritten,
    // appends go on in the old one.
    std::string text = header_;
    for (const auto& [key, lines] : unfinished_)
        text += lines.first + lines.second;
    if (record_.Rewrite(text))
        written_ = text.size();
}

bool CUnfinishedFiles::Begin(int fd, const std::string& path, const FileIdentity& identity) {
    // A volume without birth times gives no proof that the name still holds this file.
    if (identity.birth == 0 || path.size() > CRemovalPolicy::kMaxRecordedPath || !CRemovalPolicy::Hold(fd))
        return false;
    const std::string& mark = CStagingNames::ProcessMark();
    const bool marked = ::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0) == 0;
    const int error = errno;
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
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
    const auto [at, added] = unfinished_.emplace(KeyOf(identity), std::make_pair(line, std::string()));
    if (added)
        unfinishedBytes_ += line.size();
    // As this process left it: what the next start compares it with.
    CRemover::Written written;
    if (CRemover::ReadWritten(fd, written))
        Changed(at->second, identity, written.changed);
    return true;
}

void CUnfinishedFiles::Changed(std::pair<std::string, std::string>& lines,
                               const FileIdentity& identity, long long changed) {
    std::string line = "= " + IdentityText(identity) + " " + std::to_string(changed) + "\n";
    if (line == lines.second)
        return;
    unfinishedBytes_ += line.size();
    unfinishedBytes_ -= lines.second.size();
    Append(line);
    lines.second = std::move(line);
    if (written_ > kCompactAfter && written_ > 4 * (header_.size() + unfinishedBytes_))
        Compact();
}

void CUnfinishedFiles::Wrote(const FileIdentity& identity, long long changed) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto found = unfinished_.find(KeyOf(identity));
    if (found != unfinished_.end() && record_.Fd() >= 0)
        Changed(found->second, identity, changed);
}

void CUnfinishedFiles::Finish(int fd, const FileIdentity& identity) {
    // The mark goes first: once it is off no start removes the file, whatever the
    // record still says.
    ::fremovexattr(fd, kMarkAttribute);
    Forget(identity);
}

void CUnfinishedFiles::Forget(const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    Done(KeyOf(identity));
}

void CUnfinishedFiles::Done(const Key& key) {
    const auto found = unfinished_.find(key);
    if (found == unfinished_.end() || record_.Fd() < 0)
        return;
    unfinishedBytes_ -= found->second.first.size() + found->second.second.size();
    unfinished_.erase(found);
    Append("- " + std::to_string(std::get<0>(key)) + " " + std::to_string(std::get<1>(key)) + " " +
           std::to_string(std::get<2>(key)) + "\n");
    if (written_ > kCompactAfter && written_ > 4 * (header_.size() + unfinishedBytes_))
        Compact();
}

int CUnfinishedFiles::RemoveAbandoned(const std::string& stateHome) {
    // A text that does not parse is no record of this program's: nothing it names is
    // touched.
    return CProcessRecords(kSuffix, kWhat).RemoveAbandoned(CStagingJournal::JournalFolder(stateHome), [](std::string_view text, int& removed) {
        Record record;
        if (!Parse(text, record))
            return CProcessRecords::Read::NotOurs;
        for (const auto& [key, file] : record.files)
            removed += RemoveIfAbandoned(file.first, file.second, record) ? 1 : 0;
        return CProcessRecords::Read::Obeyed;
    });
}

} // namespace ZelvioLib
