#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/UpdaterInfo.h"

#include <functional>

namespace Platform {

// Runs the Updater program, which lies beside the running program as "Updater", to
// ask whether a newer version exists (check) or to install it (update). The Updater
// answers a check by its exit code:
//   0 nothing was done (no connection), 2 no usable update information, 6 no newer
//   version, 7 a newer version exists, 9 another Updater runs, 10 the command line
//   is not the Updater's.
// The Updater is always run with an argument vector, never through a shell.
class CUpdater : public virtual Base::Object {
public:
    static constexpr const char16_t* UpdaterFileName = u"Updater";
    // What the elevated update runs through when the program folder is not writable:
    // the system's own, never one looked up on PATH (where a user's folder may come
    // first and a fake could ask for the administrator's password).
    static constexpr const char16_t* ElevationProgram = u"/usr/bin/pkexec";
    // Update's answers.
    static constexpr int NotStarted = 0;
    static constexpr int Started = 1;
    static constexpr int Refused = 2;
    // The system has no ElevationProgram to ask for the administrator's permission.
    static constexpr int NoElevationProgram = 3;

    // A null info throws ArgumentNullException "Argument UpdaterInfo is NULL". The
    // Updater is looked for in programFolder, by default the running program's folder.
    explicit CUpdater(Base::SmartPtr<CUpdaterInfo> updaterInfo, Base::String programFolder = Base::String::Null());

    // Runs "Updater /c <version> <address>", waits and returns its exit code; 1 when
    // the Updater is missing or cannot be run or waited for; 0 without running it when
    // no address is configured.
    virtual int CheckForUpdates();
    // Starts "Updater /u <version> <address> <folder> <program path>": directly when
    // the program folder is writable for this user, and returns at once; otherwise
    // through pkexec, and returns once the Updater runs or pkexec has given up, calling
    // whileAsking (when set) every few milliseconds while pkexec asks for the
    // administrator's permission. Started (1) when the Updater runs; NotStarted (0)
    // when it is missing, no address is configured or it or pkexec could not be
    // started; Refused (2) when pkexec did not run it (permission not given,
    // authentication failed); NoElevationProgram (3) when the system has no pkexec.
    virtual int Update(const std::function<void()>& whileAsking = {});

    // Whether installing into folder needs more rights than this process has.
    static bool NeedsElevation(const Base::String& folder);

private:
    Base::String UpdaterPath() const;
    bool HasLocation() const;

    Base::SmartPtr<CUpdaterInfo> info;
    Base::String folder;
};

} // namespace Platform
