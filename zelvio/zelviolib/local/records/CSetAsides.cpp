#include "zelviolib/local/records/CSetAsides.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/records/CRecordReader.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CStagingJournal.h"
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
constexpr std::string_view kHeader = "quolvex-moved ";
constexpr std::string_view kVersion = "2 ";
constexpr std::string_view kSuffix = ".moved";
constexpr std::string_view kEnd = ".\n";
constexpr const char16_t* kWhat = u"record of files moved aside";
// Positions within a line that cannot be read where a line appended to a cut one may
// begin, tried at most.
constexpr int kMaxResyncs = 16;

Base::String Shown(const std::string& path) { return Base::String::FromUtf8(path); }

std::string IdentityText(const FileIdentity& identity) {
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
           std::to_string(identity.birth);
}

std::string PathText(const std::string& path) { return std::to_string(path.size()) + " " + path; }

// The identity of the folder that holds path; all zeroes when it cannot be read.
FileIdentity FolderOf(const std::string& path) {
    FileIdentity identity;
    if (!CRecordedFolder::ReadIdentity(AT_FDCWD, CLocalPath::Parent(path).c_str(), 0, identity))
        identity = FileIdentity {};
    return identity;
}

bool ReadIdentity(CRecordReader& in, FileIdentity& identity, char after) {
    return in.ReadNumber(identity.device) && in.ReadNumber(identity.inode) && in.ReadNumber(identity.birth, after);
}

bool ReadPath(CRecordReader& in, std::string& path, char after) {
    std::size_t length = 0;
    return in.ReadNumber(length) && length <= CRemovalPolicy::kMaxRecordedPath && in.ReadText(path, length, after);
}

// A version away from its own name, as recorded.
struct Moved {
    FileIdentity atFolder; // all zeroes: taken by path
    std::string at;
    FileIdentity nameFolder;
    std::string name;
};

// The rest of a "+" line of the given record version.
bool ReadMoved(CRecordReader& in, int version, FileIdentity& identity, Moved& moved) {
    if (version == 1)
        return ReadIdentity(in, identity, ' ') && ReadPath(in, moved.at, ' ') && ReadPath(in, moved.name, '\n');
    return ReadIdentity(in, identity, ' ') && ReadIdentity(in, moved.atFolder, ' ') && ReadPath(in, moved.at, ' ') &&
           ReadIdentity(in, moved.nameFolder, ' ') && ReadPath(in, moved.name, '\n');
}

// One line; false when it cannot be read.
bool ReadLine(CRecordReader& in, int version, std::map<FileIdentity, Moved>& pending) {
    FileIdentity identity;
    if (in.Skip("+ ")) {
        Moved moved;
        if (!ReadMoved(in, version, identity, moved))
            return false;
        pending[identity] = moved;
        return true;
    }
    if (in.Skip("- ")) {
        if (!ReadIdentity(in, identity, '\n'))
            return false;
        pending.erase(identity);
        return true;
    }
    return false;
}

// The versions an ended process's record still has away from their names. False when
// the text is no record of this program's. A last line cut short is left out; a line
// that cannot be read is passed over, but for a line appended to it (a write cut short
// by a full volume, the next one appended).
bool Parse(std::string_view text, std::map<FileIdentity, Moved>& pending) {
    CRecordReader in(text);
    int version = 0;
    long long begun = 0;
    if (!in.Skip(kHeader) || !in.ReadNumber(version) || (version != 1 && version != 2) ||
        !in.ReadNumber(begun, '\n'))
        return false;
    while (!in.AtEnd() && !in.Skip(kEnd)) {
        if (in.RestIsCutShort())
            break;
        CRecordReader line = in;
        if (ReadLine(line, version, pending)) {
            in = line;
            continue;
        }
        bool resynced = false;
        for (int tries = 0; tries < kMaxResyncs && !resynced && in.SkipToNextTag("+-"); ++tries) {
            line = in;
            resynced = ReadLine(line, version, pending);
        }
        if (resynced)
            in = line;
        else
            in.SkipLine();
    }
    return true;
}

enum class PutBackOutcome { Moved, Gone, Failed };

// Opens the folder that holds path as recorded (followed when renamed); -1 when gone.
int OpenFolderOf(const std::string& path, const FileIdentity& recorded, std::string& pathNow) {
    std::string folderNow;
    const int fd = CRecordedFolder::Open(CLocalPath::Parent(path), recorded, folderNow);
    pathNow = CLocalPath::Join(folderNow, CLocalPath::LastComponent(path));
    return fd;
}

// Puts the version `identity`, when the recorded place still holds it under one of the
// program's names, back at its own name when that is free, else into the Trash
// recorded under that name.
PutBackOutcome PutBack(const FileIdentity& identity, const Moved& moved) {
    const std::string atName = CLocalPath::LastComponent(moved.at);
    if (!CStagingNames::IsStagingName(atName) || CLocalPath::LastComponent(moved.name).empty()) {
        Base::CLog::Instance().Write(kLogLevel, u"Ignored the record of %s: not a name of this program's",
                                     Shown(moved.at));
        return PutBackOutcome::Gone;
    }
    std::string at;
    CUniqueFd atFolder(OpenFolderOf(moved.at, moved.atFolder, at));
    FileIdentity found;
    bool regular = false;
    if (!atFolder.IsValid() || FileIdentity::Read(atFolder.get(), atName.c_str(), 0, found, regular) != 0 ||
        !(found == identity))
        return PutBackOutcome::Gone; // the step was finished, or never taken
    std::string name;
    CUniqueFd nameFolder(OpenFolderOf(moved.name, moved.nameFolder, name));
    const std::string ownName = CLocalPath::LastComponent(name);
    int error = nameFolder.IsValid() ? CFileMover::Rename(atFolder.get(), atName, nameFolder.get(), ownName) : ENOENT;
    if (error == EXDEV)
        error = CFileMover::MoveAcrossVolumes(atFolder.get(), atName, nameFolder.get(), ownName,
                                              CLocalPath::Parent(name));
    if (error == 0) {
        Base::CLog::Instance().Write(kLogLevel, u"Put %s back as %s", Shown(at), Shown(name));
        return PutBackOutcome::Moved;
    }
    bool trashUsable = true;
    if (const int trashError = CRemover::Trash(atFolder.get(), atName, at, trashUsable, name)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot put %s back as %s nor into the Trash: %d; kept for later",
                                     Shown(at), Shown(name), trashError);
        return PutBackOutcome::Failed;
    }
    Base::CLog::Instance().Write(kLogLevel, u"Moved %s, the earlier version of %s, to the Trash", Shown(at),
                                 Shown(name));
    return PutBackOutcome::Moved;
}

} // namespace

CSetAsides::CSetAsides() : record_(kSuffix, kWhat) {}

CSetAsides& CSetAsides::Instance() {
    // Never destroyed: steps may still be taken while the process exits.
    static CSetAsides* const instance = new CSetAsides;
    return *instance;
}

bool CSetAsides::Append(const std::string& line) {
    if (record_.Append(line) != 0)
        return false;
    written_ += line.size();
    return true;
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
    if (::pwrite(record_.Fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(record_.Fd(), static_cast<off_t>(text.size())) != 0 ||
        ::ftruncate(record_.Fd(), static_cast<off_t>(kept)) != 0)
        return; // appends go on after whatever is there
    ::lseek(record_.Fd(), 0, SEEK_END);
    written_ = kept;
}

int CSetAsides::OpenRecord() {
    // A forked child: the parent's steps and record are not its own.
    if (record_.Forked())
        pending_.clear();
    if (record_.Fd() >= 0)
        return 0;
    // A record that could not be had is tried again: without it no step is taken.
    record_.Retry();
    if (!record_.Open([] { return CStagingJournal::JournalFolder(std::string()); },
                      std::string(kHeader) + std::string(kVersion), -1)) {
        const int error = errno;
        return error != 0 ? error : EIO;
    }
    header_ = std::string(kHeader) + std::string(kVersion) + std::to_string(record_.Begun()) + "\n";
    written_ = header_.size();
    return 0;
}

int CSetAsides::Record(const FileIdentity& identity, const std::string& at, const std::string& name) {
    if (at.size() > CRemovalPolicy::kMaxRecordedPath || name.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    const std::string line = "+ " + IdentityText(identity) + " " + IdentityText(FolderOf(at)) + " " + PathText(at) +
                             " " + IdentityText(FolderOf(name)) + " " + PathText(name) + "\n";
    std::lock_guard<std::mutex> guard(lock_);
    if (const int error = OpenRecord())
        return error;
    if (const int error = record_.Append(line)) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record that %s is set aside as %s: %d", Shown(name),
                                     Shown(at), error);
        return error;
    }
    written_ += line.size();
    pending_[identity] = Pending {at, line};
    return 0;
}
void CSetAsides::Done(const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    if (record_.Forked())
        pending_.clear();
    const auto found = pending_.find(identity);
    if (found == pending_.end())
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
    std::map<FileIdentity, Moved> found;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [identity, pending] : pending_) {
            CRecordReader in(pending.line);
            if (pending.at == at && ReadLine(in, 2, found))
                break;
        }
    }
    if (found.empty())
        return false;
    const auto& [identity, moved] = *found.begin();
    const PutBackOutcome outcome = PutBack(identity, moved);
    if (outcome != PutBackOutcome::Failed)
        Done(identity);
    return outcome == PutBackOutcome::Moved;
}

int CSetAsides::RestoreAbandoned(const std::string& stateHome, std::set<FileIdentity>* kept) {
    int moved = 0;
    CProcessRecords(kSuffix, kWhat)
        .RemoveAbandoned(CStagingJournal::JournalFolder(stateHome), [&](std::string_view text, int&) {
            std::map<FileIdentity, Moved> pending;
            if (!Parse(text, pending))
                return CProcessRecords::Read::NotOurs;
            bool keep = false;
            for (const auto& [identity, version] : pending) {
                const PutBackOutcome outcome = PutBack(identity, version);
                moved += outcome == PutBackOutcome::Moved ? 1 : 0;
                if (outcome == PutBackOutcome::Failed) {
                    keep = true;
                    if (kept != nullptr)
                        kept->insert(identity);
                }
            }
            return keep ? CProcessRecords::Read::KeepForLater : CProcessRecords::Read::Obeyed;
        });
    return moved;
}

} // namespace ZelvioLib
