#pragma once
// The Updater's entry: one Updater at a time, the command line, the check (no window)
// or the update (under a progress window), then the program started again as the
// user who asked for the update.
#include "updater/UpdateThreadParams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Updater {

class CUpdaterProgram {
public:
    static constexpr const char* LockName = "Vantrel.Updater";
    // Where root's Updater takes its lock when the invoking user has no runtime folder:
    // a folder only root may enter (made 0700), never the shared /run/lock.
    static constexpr const char* RootLockFolder = "/run/quolvex-updater";

    virtual ~CUpdaterProgram() = default;

    // The whole run; returns the exit code.
    int Run(const std::vector<std::string>& args);

    // The worker: the check or the update for params, storing the exit code in
    // params.result and finishing params.progress (which closes the window).
    static void Work(CUpdateThreadParams& params);

protected:
    // Update mode: shows the progress window, which sets params.progress, starts the
    // worker with startWorker and closes when the worker finishes the progress (or the
    // user closes it); returns when the window has ended. The base has no window: it
    // does the work on the calling thread.
    virtual void RunProgressWindow(CUpdateThreadParams& params, const std::function<void()>& startWorker);

private:
    // Everything of the run that happens under the Updater's lock.
    void RunLocked(const std::vector<std::string>& args, CUpdateThreadParams& params);
    // Check mode: puts the folder the Updater lies in in order after a run that ended
    // in its middle, when this user may write it; through the folder as opened once.
    static void RecoverOwnFolder(CUpdateThreadParams& params);
    // What the run compares with: the version the folder holds after a recovery
    // (recovered; 0 when not known), rather than the caller's.
    static void TakeRecoveredVersion(CUpdateThreadParams& params, std::uint32_t recovered);
    static void Restart(const std::string& commandLine);
};

} // namespace Updater
