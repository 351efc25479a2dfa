/*
 * Journals a file from before it is made until it is done. Announce writes an entry keyed by path,
 * Begin replaces it with two keyed by identity ("u" for the file and its folder, "w" for its last
 * change time), Wrote renews the "w" entry, and Finish or Forget ends both. The map unfinished_
 * mirrors the covered files under lock_, and an identity missing from it makes Wrote, Finish and
 * Forget do nothing. Finish flushes to the device before it records completion, and a step that
 * cannot be recorded returns an errno value for the caller to act on.
 */
#include "zelviolib/local/records/CUnfinishedFiles.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CVolumeClocks.h"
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

// The same text serves in the keys and in the lines, so an entry put by Begin is found again by
// Wrote, Finish and Forget.
std::string IdentityText(const FileIdentity& identity) {
    return CStepRecord::IdentityText(identity.device, identity.inode, identity.birth);
}

// The key of the announcement of a file to be made at path.
std::string AnnouncementKey(const std::string& path) { return "a" + path; }

} // namespace

CUnfinishedFiles& CUnfinishedFiles::Instance() {
    // Never destroyed: the peer's calls may still run while the process exits.
    static CUnfinishedFiles* const instance = new CUnfinishedFiles;
    return *instance;
}

// After a fork the map starts empty, so in the child Wrote and Finish return 0 for a parent's file
// and touch neither the record nor the file.
void CUnfinishedFiles::DropParentsSteps() {
    if (forks_.Forked())
        unfinished_.clear();
}

int CUnfinishedFiles::Announce(const std::string& path) {
    if (path.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    // The folder is recorded as well as the path; a folder that cannot be read does not stop the
    // announcement, it only goes in with an empty identity.
    const std::string parent = CLocalPath::Parent(path);
    FileIdentity folder;
    if (!CRecordedFolder::ReadIdentity(AT_FDCWD, parent.c_str(), 0, folder))
        folder = FileIdentity {};
    const std::string line = "a " + IdentityText(folder) + " " + std::to_string(CVolumeClocks::Now()) + " " +
                             CStepRecord::PathText(path) + "\n";
    // Put runs without lock_, which is taken only on failure, because Refused reads and sets
    // noRecord_. For the path /m/x the key is "a/m/x".
    if (const int error = CStepRecord::Instance().Put(AnnouncementKey(path), line, -1, {{AT_FDCWD, parent.c_str()}})) {
        std::lock_guard<std::mutex> guard(lock_);
        return Refused(path, error);
    }
    return 0;
}

void CUnfinishedFiles::Withdraw(const std::string& path) {
    CStepRecord::Instance().End(AnnouncementKey(path), "n " + CStepRecord::PathText(path) + "\n");
}

int CUnfinishedFiles::Begin(int fd, const std::string& path, const FileIdentity& identity, bool& begun) {
    begun = false;
    if (path.size() > CRemovalPolicy::kMaxRecordedPath)
        return ENAMETOOLONG;
    // Written uncovered: no start takes it.
    if (!CRemovalPolicy::Hold(fd))
        return Withdraw(path), 0;
    const std::string& mark = CStagingNames::ProcessMark();
    const bool marked = ::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0) == 0;
    // errno is saved at once, since the calls below may overwrite it before the error is judged.
    const int markError = marked ? 0 : errno;
    FileIdentity folder;
    if (!CRecordedFolder::ReadIdentity(AT_FDCWD, CLocalPath::Parent(path).c_str(), 0, folder))
        folder = FileIdentity {};
    // As this process left it: what the next start compares it with, and without a
    // mark the only proof that it is this process's.
    CRemover::Written written;
    // Read after the mark is set, because setting an attribute moves the change time: read
    // earlier, the recorded time would already be stale. A change time of 0 counts as not read.
    const bool read = CRemover::ReadWritten(fd, written) && written.changed != 0;
    const int readError = read ? 0 : (errno != 0 ? errno : EIO);
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    // Only a volume that lacks attributes may go on unmarked; another failure to mark refuses the
    // file.
    if (!marked && !CRemovalPolicy::LacksAttributes(markError))
        return Refused(path, markError);
    if (!marked && !noMarks_)
        Base::CLog::Instance().Write(kLogLevel, u"Unfinished files are known by their last change alone where %s lies",
                                     Base::String::FromUtf8(path));
    noMarks_ = noMarks_ || !marked;
    if (!read)
        return Refused(path, readError);
    const std::string id = IdentityText(identity);
    const std::string line = "u " + id + " " + IdentityText(folder) + " " + CStepRecord::PathText(path) + " " +
                             std::to_string(written.changed) + "\n";
    // The record is begun no later than the file was made.
    if (const int error = CStepRecord::Instance().Put("u" + id, line, fd, {{fd, ""}}))
        return Refused(path, error);
    // Both entries must stand or neither: when "w" fails, "u" is ended with an "f" line, and the
    // file never enters unfinished_. The announcement is still open then.
    if (const int error =
            CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(written.changed) + "\n")) {
        CStepRecord::Instance().End("u" + id, "f " + id + "\n");
        return Refused(path, error);
    }
    // The "u" line ends the announcement.
    CStepRecord::Instance().End(AnnouncementKey(path));
    // Entered only once both entries are recorded, under the same lock, so Wrote cannot meet a
    // file that has no record.
    unfinished_[identity] = Unfinished {written.changed, path, folder};
    begun = true;
    return 0;
}

// Announce and Begin share this one flag, so only the first refusal in the process is logged;
// later ones are still returned to the caller.
int CUnfinishedFiles::Refused(const std::string& path, int error) {
    if (!noRecord_)
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record the unfinished file %s: %s",
                                     Base::String::FromUtf8(path), Platform::DescribeErrno(error));
    noRecord_ = true;
    return error;
}

int CUnfinishedFiles::Wrote(const FileIdentity& identity, long long changed) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto found = unfinished_.find(identity);
    // An unchanged time costs no append. With 100 recorded, Wrote(100) returns here, while
    // Wrote(250) puts a "w" line with 250 and then stores 250.
    if (found == unfinished_.end() || found->second.changed == changed)
        return 0;
    const std::string id = IdentityText(identity);
    if (const int error = CStepRecord::Instance().Put("w" + id, "w " + id + " " + std::to_string(changed) + "\n")) {
        Base::CLog::Instance().Write(kLogLevel, u"Cannot record a write of the unfinished file %s: %s; the write fails",
                                     Base::String::FromUtf8(found->second.path), Platform::DescribeErrno(error));
        return error;
    }
    // Stored only after Put succeeded, so after a failure the same time is tried again by the next
    // call instead of being taken as recorded.
    found->second.changed = changed;
    return 0;
}

int CUnfinishedFiles::PutOnDevice(int fd, const Unfinished& file) {
    if (const int error = CPosixIo::Flush(fd, CPosixIo::Part::Data))
        return error;
    // The name: the folder that holds it, while the recorded path still leads there.
    CUniqueFd folder(::open(CLocalPath::Parent(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FileIdentity now;
    // Identity decides, not the path: if the folder was renamed and another now stands at its
    // path, flushing that one would not cover this file's name, so the whole volume is flushed.
    if (folder.IsValid() && CRecordedFolder::ReadIdentity(folder.get(), "", AT_EMPTY_PATH, now) && now == file.folder)
        return CPosixIo::Flush(folder.get(), CPosixIo::Part::Whole);
    return CPosixIo::FlushVolume(fd);
}

int CUnfinishedFiles::Finish(int fd, const FileIdentity& identity) {
    Unfinished file;
    {
        std::lock_guard<std::mutex> guard(lock_);
        DropParentsSteps();
        const auto found = unfinished_.find(identity);
        if (found == unfinished_.end())
            return 0;
        // Copied so that the flush, which can take long, runs without lock_ and does not hold up
        // other files.
        file = found->second;
    }
    if (const int error = PutOnDevice(fd, file)) {
        Base::CLog::Instance().Write(kLogLevel, u"The file %s did not reach its device (%s): it is not complete",
                                     Base::String::FromUtf8(file.path), Platform::DescribeErrno(error));
        return error;
    }
    const std::string id = IdentityText(identity);
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    // Looked up again because Forget may have dropped the file while the lock was released; its
    // entries are then already ended.
    if (unfinished_.count(identity) == 0)
        return 0;
    // Recorded finished before anything else: a record that still calls it unfinished
    // would have the next start take a complete file from its name.
    if (const int error = CStepRecord::Instance().End("u" + id, "f " + id + "\n")) {
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Cannot record that the file %s is complete (%s): it is not told complete",
                                     Base::String::FromUtf8(file.path), Platform::DescribeErrno(error));
        return error;
    }
    // Ended only after "u" was, so a Finish that fails above leaves both entries and the map as
    // they were, and can be called again.
    CStepRecord::Instance().End("w" + id);
    unfinished_.erase(identity);
    // Off last: a mark left by a process that ends here names a file its record calls
    // finished, which no start removes.
    ::fremovexattr(fd, kMarkAttribute);
    return 0;
}

void CUnfinishedFiles::Forget(const FileIdentity& identity) {
    std::lock_guard<std::mutex> guard(lock_);
    DropParentsSteps();
    const auto found = unfinished_.find(identity);
    if (found == unfinished_.end())
        return;
    // Copied before the erase, which destroys the string the log message below needs.
    const std::string path = found->second.path;
    // Unlike in Finish, the file leaves the map even if its record cannot be ended, so later calls
    // for this identity do nothing.
    unfinished_.erase(found);
    const std::string id = IdentityText(identity);
    CStepRecord::Instance().End("w" + id);
    if (const int error = CStepRecord::Instance().End("u" + id, "f " + id + "\n"))
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Cannot record that the unfinished file %s is gone (%s); the next start looks "
                                     u"for it",
                                     Base::String::FromUtf8(path), Platform::DescribeErrno(error));
}

} // namespace ZelvioLib
