/*
 * Keeps two accounts of each version that is set aside: an entry in the process's step record and
 * a copy in a map keyed by identity. Record adds to both and Done ends both, while Restore looks
 * an entry up by its path, lets CAbandonedSteps move the file and then calls Done. Every access to
 * the map takes lock_ and first drops what a fork inherited.
 */
#include "zelviolib/local/records/CSetAsides.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/records/CAbandonedSteps.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CStepRecord.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

std::string IdentityText(const FileIdentity& identity) {
    return CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

// Record and Done both build the key here, so that End names the very entry that Put made.
std::string KeyOf(const FileIdentity& identity) { return "m" + IdentityText(identity); }

// The identity of the folder that holds path; all zeroes when it cannot be read.
FileIdentity FolderOf(const std::string& path) {
    FileIdentity identity;
    if (!CRecordedFolder::ReadIdentity(AT_FDCWD, CLocalPath::Parent(path).c_str(), 0, identity))
        identity = FileIdentity {};
    return identity;
}

} // namespace

CSetAsides& CSetAsides::Instance() {
    // Never destroyed: steps may still be taken while the process exits.
    static CSetAsides* const instance = new CSetAsides;
    return *instance;
}

void CSetAsides::DropParentsSteps() {
    if (forks_.Forked())
        pending_.clear();
}

int CSetAsides::Record(const FileIdentity& identity, const std::string& at, const std::string& name) {
    // Refused before anything is read or written, so an overlong path leaves neither a record nor
    // a pending entry.
    if (at.size() > CRemovalPolicy::kMaxRecordedPath || name.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    const CRecordedSteps::Moved moved {FolderOf(at), at, FolderOf(name), name};
    // The order is the version's identity, then folder identity and path for where it will lie,
    // then the same pair for its own name.
    const std::string line = "m " + IdentityText(identity) + " " + IdentityText(moved.atFolder) + " " +
                             CStepRecord::PathText(at) + " " + IdentityText(moved.nameFolder) + " " +
                             CStepRecord::PathText(name) + "\n";
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const std::string atFolder = CLocalPath::Parent(at), nameFolder = CLocalPath::Parent(name);
    // Both parent folders go along with the entry, as paths resolved from the working directory.
    if (const int error = CStepRecord::Instance().Put(KeyOf(identity), line, -1,
                                                      {{AT_FDCWD, atFolder.c_str()}, {AT_FDCWD, nameFolder.c_str()}})) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record that %s is set aside as %s: %s",
                                     Base::String::FromUtf8(name), Base::String::FromUtf8(at),
                                     Platform::DescribeErrno(error));
        return error;
    }
    // Reached only once Put succeeded, so a refused step is never pending. Recording the same
    // identity again replaces its paths.
    pending_[identity] = moved;
    return 0;
}

void CSetAsides::Done(const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    // The erase tells whether this process had the version pending; a second Done, or one for an
    // unknown identity, writes nothing.
    if (pending_.erase(identity) != 0)
        CStepRecord::Instance().End(KeyOf(identity), "r " + IdentityText(identity) + "\n");
}

bool CSetAsides::IsPending(const std::string& at) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    for (const auto& [identity, moved] : pending_)
        if (moved.at == at)
            return true;
    return false;
}

bool CSetAsides::Restore(const std::string& at) {
    FileIdentity identity;
    CRecordedSteps::Moved moved;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropParentsSteps();
        // The map is ordered by identity, so finding a path means walking it; the first match is
        // taken.
        const auto found = std::find_if(pending_.begin(), pending_.end(),
                                        [&](const auto& pending) { return pending.second.at == at; });
        if (found == pending_.end())
            return false;
        // Copied out because the lock ends with this block, after which another thread may erase
        // the entry.
        identity = found->first;
        moved = found->second;
    }
    // Runs without lock_, so file work does not hold up other threads, and Done below can take the
    // mutex, which is not recursive.
    const CAbandonedSteps::PutBackOutcome outcome = CAbandonedSteps::PutBack(identity, moved);
    // A version that could go nowhere, or whose folder cannot be found now, stays
    // pending: the next start looks for it again.
    if (outcome == CAbandonedSteps::PutBackOutcome::Moved || outcome == CAbandonedSteps::PutBackOutcome::Gone)
        Done(identity);
    return outcome == CAbandonedSteps::PutBackOutcome::Moved;
}

} // namespace ZelvioLib
