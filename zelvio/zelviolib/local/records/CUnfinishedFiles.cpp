#include "zelviolib/local/records/CUnfinishedFiles.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/records/CRecordedFolder.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CStepRecord.h"
#include "zelviolib/model/CStagingNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

std::string IdentityText(const FileIdentity& identity) {
    return CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

} // namespace

CUnfinishedFiles& CUnfinishedFiles::Instance() {
    // Never destroyed: the peer's calls may still run while the process exits.
    static CUnfinishedFiles* const instance = new CUnfinishedFiles;
    return *instance;
}

void CUnfinishedFiles::DropParentsSteps() {
    if (forks_.Forked())
        unfinished_.clear();
}

bool CUnfinishedFiles::Begin(int fd, const std::string& path, const FileIdentity& identity) {
    if (path.size() > CRemovalPolicy::kMaxRecordedPath || !CRemovalPolicy::Hold(fd))
        return false;
    const std::string& mark = CStagingNames::ProcessMark();
    const bool marked = ::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0) == 0;
    const int error = errno;
    FileIdentity folder;
    if (!CRecordedFolder::ReadIdentity(AT_FDCWD, CLocalPath::Parent(path).c_str(), 0, folder))
        folder = FileIdentity {};
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    if (!marked) {
        if (!noMarks_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot mark the unfinished file %s: %d",
                                         Base::String::FromUtf8(path), error);
        noMarks_ = true;
        return false;
    }
    const std::string id = IdentityText(identity);
    const std::string line = "u " + id + " " + IdentityText(folder) + " " + CStepRecord::PathText(path) + "\n";
    // The record is begun no later than the file was made.
    if (const int recordError = CStepRecord::Instance().Put("u" + id, line, fd)) {
        if (!noRecord_)
            Base::CLog::Instance().Write(kLogLevel, u"Cannot record the unfinished file %s: %d",
                                         Base::String::FromUtf8(path), recordError);
        noRecord_ = true;
        return false;
    }
    unfinished_[identity] = 0;
    // As this process left it: what the next start compares it with.
    CRemover::Written written;
    if (CRemover::ReadWritten(fd, written) && written.changed != 0 &&
        CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(written.changed) + "\n") == 0)
        unfinished_[identity] = written.changed;
    return true;
}

void CUnfinishedFiles::Wrote(const FileIdentity& identity, long long changed) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto found = unfinished_.find(identity);
    if (found == unfinished_.end() || found->second == changed)
        return;
    const std::string id = IdentityText(identity);
    if (CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(changed) + "\n") == 0)
        found->second = changed;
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
    if (unfinished_.erase(identity) == 0)
        return;
    const std::string id = IdentityText(identity);
    CStepRecord::Instance().End("w" + id);
    CStepRecord::Instance().End("u" + id, "f " + id + "\n");
}

} // namespace ZelvioLib
