#include "zelviolib/local/CSetAsides.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CFileMover.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CRecordReader.h"
#include "zelviolib/local/CRemovalPolicy.h"
#include "zelviolib/local/CRemover.h"
#include "zelviolib/local/CStagingJournal.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr std::string_view kHeader = "quolvex-moved 1 ";
constexpr std::string_view kSuffix = ".moved";
constexpr std::string_view kEnd = ".\n";
constexpr const char16_t* kWhat = u"record of files moved aside";

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

std::string IdentityText(const FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.birth);
}

bool ReadIdentity(CRecordReader& in, FileIdentity& identity, char after) {
    return in.ReadNumber(identity.device) && in.ReadNumber(identity.inode) && in.ReadNumber(identity.birth, after);
}

bool ReadPath(CRecordReader& in, std::string& path, char after) {
    std::size_t length = 0;
    return in.ReadNumber(length) && length <= CRemovalPolicy::kMaxRecordedPath && in.ReadText(path, length, after);
}

struct Moved {
    std::string at;
    std::string name;
};

// The versions an ended process's record still has away from their names. False when
// the text is no record of this program's; a last line cut short is left out.
bool Parse(std::string_view text, std::map<FileIdentity, Moved>& pending) {
    CRecordReader in(text);
    long long begun = 0;
    if (!in.Skip(kHeader) || !in.ReadNumber(begun, '\n'))
        return false;
    while (!in.AtEnd() && !in.Skip(kEnd)) {
        const bool cutShortAllowed = in.RestIsCutShort();
        FileIdentity identity;
        Moved moved;
        if (in.Skip("+ ")) {
            if (!ReadIdentity(in, identity, ' ') || !ReadPath(in, moved.at, ' ') || !ReadPath(in, moved.name, '\n'))
                return cutShortAllowed;
            pending[identity] = moved;
        } else if (in.Skip("- ")) {
            if (!ReadIdentity(in, identity, '\n'))
                return cutShortAllowed;
            pending.erase(identity);
        } else {
            return cutShortAllowed;
        }
    }
    return true;
}

// Puts the version `identity`, when `at` still holds it, back at `name` when that is
// free, else into the Trash recorded under `name`. True when it was moved either way.
bool PutBack(const FileIdentity& identity, const std::string& at, const std::string& name) {
    const std::string atName = CLocalPath::LastComponent(at);
    CUniqueFd atFolder(::open(CLocalPath::Parent(at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileIdentity found;
    bool regular = false;
    if (atName.empty() || !atFolder.IsValid() ||
        CLocalFileSystem::ReadIdentity(atFolder.get(), atName.c_str(), 0, found, regular) != 0 ||
        !(found == identity))
        return false; // the step was finished, or never taken
    CUniqueFd nameFolder(::open(CLocalPath::Parent(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string ownName = CLocalPath::LastComponent(name);
    if (nameFolder.IsValid() && !ownName.empty() &&
        CFileMover::Rename(atFolder.get(), atName, nameFolder.get(), ownName) == 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Put %s back as %s", Shown(at), Shown(name));
        return true;
    }
    bool trashUsable = true;
    if (const int error = CRemover::Trash(atFolder.get(), atName, at, trashUsable, name)) {
        // Never left under a copy's name, which the clean-up of copies takes for its own.
        const std::string kept = CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
        const bool renamed = CStagingNames::IsCopyName(atName) &&
                             CFileMover::Rename(atFolder.get(), atName, atFolder.get(), kept) == 0;
        Base::CLog::Instance().Write(kLogLevel, u"Cannot put %s back as %s nor into the Trash: %d%s", Shown(at),
                                     Shown(name), error,
                                     renamed ? Base::String(u"; kept as ") + Base::String::FromUtf8(kept)
                                             : Base::String(u""));
        return false;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved %s, the earlier version of %s, to the Trash", Shown(at),
                                 Shown(name));
    return true;
}

} // namespace

CSetAsides::CSetAsides() = default;

CSetAsides& CSetAsides::Instance() {
    // Never destroyed: steps may still be taken while the process exits.
    static CSetAsides* const instance = new CSetAsides;
    return *instance;
}

bool CSetAsides::Append(const std::string& line) {
    std::size_t done = 0;
    const int error = CPosixIo::WriteAll(record_->Fd(), line.data(), line.size(), done);
    written_ += done;
    return error == 0;
}

void CSetAsides::Rewrite() {
    // One write of the whole text, ended by its end line, then the cut: an end of the
    // process between the two leaves a record that reads up to that line. The end line
    // goes again once the cut is made, for appends to follow.
    std::string text = header_;
    for (const auto& [identity, pending] : pending_)
        text += pending.line;
    const std::size_t kept = text.size();
    text += kEnd;
    if (::pwrite(record_->Fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(record_->Fd(), static_cast<off_t>(text.size())) != 0 ||
        ::ftruncate(record_->Fd(), static_cast<off_t>(kept)) != 0)
        return; // appends go on after whatever is there
    ::lseek(record_->Fd(), 0, SEEK_END);
    written_ = kept;
}

bool CSetAsides::OpenRecord() {
    if (owner_ != ::getpid()) {
        // A forked child: the parent's steps and record are not its own. Its copy of the
        // record's descriptor goes (the parent's lock stays with the parent's).
        if (record_ && record_->Fd() >= 0)
            ::close(record_->Fd());
        record_ = std::make_unique<CProcessRecords>(kSuffix, kWhat);
        pending_.clear();
        owner_ = ::getpid();
    }
    if (record_->Fd() >= 0)
        return true;
    if (!record_->Open([] { return CStagingJournal::JournalFolder(std::string()); }, kHeader, -1))
        return false;
    header_ = std::string(kHeader) + std::to_string(record_->Begun()) + "\n";
    written_ = header_.size();
    return true;
}

bool CSetAsides::Record(const FileIdentity& identity, const std::string& at, const std::string& name) {
    if (at.size() > CRemovalPolicy::kMaxRecordedPath || name.size() > CRemovalPolicy::kMaxRecordedPath)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!OpenRecord())
        return false;
    const std::string line = "+ " + IdentityText(identity) + " " + std::to_string(at.size()) + " " + at + " " +
                             std::to_string(name.size()) + " " + name + "\n";
    if (!Append(line))
        return false;
    pending_[identity] = Pending {at, name, line};
    return true;
}

void CSetAsides::Done(const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = pending_.find(identity);
    if (found == pending_.end() || owner_ != ::getpid())
        return;
    pending_.erase(found);
    if (pending_.empty() || written_ > kRewriteAfter) {
        Rewrite();
        return;
    }
    Append("- " + IdentityText(identity) + "\n");
}

bool CSetAsides::IsPending(const std::string& at) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [identity, pending] : pending_)
        if (pending.at == at)
            return true;
    return false;
}

bool CSetAsides::Restore(const std::string& at) {
    FileIdentity identity;
    std::string name;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = pending_.begin();
        while (found != pending_.end() && found->second.at != at)
            ++found;
        if (found == pending_.end())
            return false;
        identity = found->first;
        name = found->second.name;
    }
    const bool moved = PutBack(identity, at, name);
    Done(identity);
    return moved;
}

int CSetAsides::RestoreAbandoned(const std::string& stateHome) {
    int moved = 0;
    CProcessRecords(kSuffix, kWhat)
        .RemoveAbandoned(CStagingJournal::JournalFolder(stateHome), [&](std::string_view text, int&) {
            std::map<FileIdentity, Moved> pending;
            if (!Parse(text, pending))
                return false;
            for (const auto& [identity, version] : pending)
                moved += PutBack(identity, version.at, version.name) ? 1 : 0;
            return true;
        });
    return moved;
}

} // namespace ZelvioLib
