#include "updater/UpdaterProgram.h"

#include "base/String.h"
#include "platform/CommandLine.h"
#include "platform/ICanceled.h"
#include "platform/InstanceLock.h"
#include "platform/UserProgram.h"
#include "platform/Util.h"
#include "updater/CabFile.h"
#include "updater/ElevatedRun.h"
#include "updater/ExitCodes.h"
#include "updater/FolderLock.h"
#include "updater/InstallJournal.h"
#include "updater/ProgramFolder.h"
#include "updater/UpdateCommandLine.h"
#include "updater/Updater.h"
#include "updater/UpdaterLog.h"
#include "updater/UpdaterTexts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace Updater {
namespace {

class CCancelable : public Platform::ICanceled {
public:
    explicit CCancelable(Base::SmartPtr<Platform::CEvent> event) : event(std::move(event)) {}
    int IsCanceled() override { return event && event->IsSignalled() ? 1 : 0; }

private:
    Base::SmartPtr<Platform::CEvent> event;
};

// The lock belongs in the asking user's runtime folder, where that user's check takes
// it too. Run as root, the folder is never the environment's (sudo -E hands over the
// caller's choice) but the invoking user's own; without one, a folder of root's own,
// so that no other user can hold the lock and keep every update out. Empty, with why,
// when root's folder cannot be made or is not root's alone.
std::string LockFolder(std::string& why) {
    if (!CElevatedRun::IsElevated()) return Platform::CInstanceLock::DefaultFolder();
    uid_t uid = 0;
    struct stat st {};
    if (Platform::CUserProgram::InvokingUser(uid)) {
        const std::string runtime = "/run/user/" + std::to_string(uid);
        if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return runtime;
    }
    const std::string own = CUpdaterProgram::RootLockFolder;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        why = own + " cannot be made: " + std::strerror(errno);
        return std::string();
    }
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
        why = own + " is not a folder of root's alone";
        return std::string();
    }
    return own;
}

} // namespace

void CUpdaterProgram::Work(CUpdateThreadParams& params) {
    auto cancel = Base::MakeSmart<CCancelable>(params.cancelEvent);
    CUpdater updater(params.url, params.folder, params.folderFd.Get(), params.version);
    params.result = params.mode == UpdateMode::Update ? updater.PerformUpdate(params.progress, cancel.get())
                                                      : updater.Check();
    params.failure = updater.Failure();
    if (params.progress) params.progress->Finish(params.result);
}

void CUpdaterProgram::RunProgressWindow(CUpdateThreadParams& params, const std::function<void()>&) { Work(params); }

int CUpdaterProgram::Run(const std::vector<std::string>& args) {
    // Before any window reads them.
    CUpdaterTexts::Install();
    if (CElevatedRun::IsElevated()) {
        CElevatedRun::KeepStandardDescriptors();
        CElevatedRun::CutEnvironment();
    }
    CUpdaterLog::Open();
    CUpdateThreadParams params;
    RunLocked(args, params);
    // Whatever the outcome, the program comes back.
    if (!params.restartCommand.empty()) Restart(params.restartCommand);
    CUpdaterLog::Write("Updater finished with exit code " + std::to_string(params.result));
    CUpdaterLog::Close();
    return params.result;
}

void CUpdaterProgram::RunLocked(const std::vector<std::string>& args, CUpdateThreadParams& params) {
    // Read first, so that the program comes back whatever stops the run.
    const bool valid = CUpdateCommandLine::Parse(args, params);
    std::string why;
    const std::string folder = LockFolder(why);
    if (folder.empty()) {
        CUpdaterLog::Write("The Updater's lock cannot be made: " + why);
        params.result = NotStarted;
        return;
    }
    Platform::CInstanceLock lock(folder, LockName);
    if (lock.IsHeldElsewhere()) {
        CUpdaterLog::Write("Another Updater is running");
        params.result = AnotherRunning;
        return;
    }
    if (!lock.IsHeld()) {
        CUpdaterLog::Write("The Updater's lock " + lock.Path() + " cannot be made: " + std::strerror(lock.Error()));
        params.result = NotStarted;
        return;
    }
    if (!valid) {
        CUpdaterLog::Write("The command line is not valid");
        params.result = InvalidCommandLine;
        return;
    }
    params.cancelEvent = Platform::CEvent::Create(true, false);
    if (!params.cancelEvent) return;
    if (CElevatedRun::IsElevated() && !CElevatedRun::Confine(params)) return;
    if (params.mode == UpdateMode::Check) {
        RecoverOwnFolder(params);
        std::thread worker(Work, std::ref(params));
        worker.join();
        return;
    }
    // The caller's own run: the folder as the caller names it, opened once.
    if (!params.folderFd.IsValid()) {
        std::string why;
        params.folderFd = CProgramFolder::Open(params.folder, why);
        if (!params.folderFd.IsValid()) {
            CUpdaterLog::Write("Nothing is updated: " + why);
            return;
        }
    }
    // Whatever keeps the lock from this run (another run, or a lock file that is not
    // one), it ends as when another run holds it.
    CFolderLock folderLock(params.folderFd.Get());
    if (!folderLock.IsHeld()) {
        CUpdaterLog::Write(folderLock.Why(params.folder));
        return;
    }
    // No living run works on the folder now: what a dead one left is put in order.
    TakeRecoveredVersion(params, CCabFile::Recover(params.folderFd.Get(), params.folder));
    std::thread worker;
    RunProgressWindow(params, [&] { worker = std::thread(Work, std::ref(params)); });
    // A worker still running when the window closed stops at its next check.
    params.cancelEvent->Set();
    if (worker.joinable()) worker.join();
}

void CUpdaterProgram::RecoverOwnFolder(CUpdateThreadParams& params) {
    // The check names no folder: the program's is the one the Updater lies in. Only
    // a record there means a run ended in its middle; otherwise nothing is touched.
    std::string own, why;
    const CUniqueFd folder = CProgramFolder::OpenOwn(own, why);
    struct stat st {};
    if (!folder.IsValid() || ::fstatat(folder.Get(), CInstallJournal::FileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (::faccessat(folder.Get(), ".", W_OK, 0) != 0) return;
    CFolderLock folderLock(folder.Get());
    if (folderLock.IsHeld()) TakeRecoveredVersion(params, CCabFile::Recover(folder.Get(), own));
}

void CUpdaterProgram::TakeRecoveredVersion(CUpdateThreadParams& params, std::uint32_t recovered) {
    if (recovered == 0 || recovered == params.version) return;
    CUpdaterLog::Write("The program folder holds version " + std::to_string(recovered) + ", not " +
                       std::to_string(params.version));
    params.version = recovered;
    // Run as root, never an older version than this release's.
    if (CElevatedRun::IsElevated()) params.version = std::max(params.version, CElevatedRun::ReleaseVersion);
}

void CUpdaterProgram::Restart(const std::string& commandLine) {
    if (commandLine.size() >= PATH_MAX) return;
    std::vector<std::string> argv;
    for (const auto& arg : Platform::CCommandLine::Split(Base::String::FromUtf8(commandLine))) argv.push_back(arg.ToUtf8());
    uid_t uid = 0;
    if (argv.empty() || !Platform::CUserProgram::InvokingUser(uid)) {
        CUpdaterLog::Write("The program is not started again: no user to start it for");
        return;
    }
    if (!Platform::CUserProgram::StartAs(argv, uid)) CUpdaterLog::Write("Could not start the program again: " + commandLine);
}

} // namespace Updater
