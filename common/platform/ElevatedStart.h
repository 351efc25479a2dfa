#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

#include <string>

namespace Platform {

// A program started through an elevation helper (pkexec), which asks for the
// administrator's permission and, once given, replaces itself by the program in the
// same process. Tells, without blocking, whether the program runs yet or the helper
// gave up. The helper's process stays this process's child until it is reaped here,
// so its id cannot pass to another process while it is watched.
class CElevatedStart : public virtual Base::Object {
public:
    enum class State { Asking, Running, Refused, NotStarted };
    // The helper's exit codes when the program was not run: permission not given (the
    // dialog dismissed, the user not authorised), or authentication failed or the
    // program could not be run.
    static constexpr int NotAuthorized = 126;
    static constexpr int CannotRun = 127;

    // Starts "helper parameters" (see CUtil::StartProgram). The program has started
    // once the process bears programName, the file name of the program (the kernel
    // keeps its first 15 bytes).
    CElevatedStart(const Base::String& helper, const Base::String& parameters, const Base::String& programName);
    // A process still running is reaped whenever it ends.
    ~CElevatedStart() override;

    // Looks once. Asking while the helper waits for the permission; Running once the
    // program runs or has run (also when the process can no longer be looked at:
    // from then on it cannot be told apart from the program); Refused when the
    // helper ended with NotAuthorized or CannotRun; NotStarted when the helper could
    // not be started. Once not Asking, the answer stays.
    State Poll();

private:
    bool BearsProgramName() const;

    DWORD pid_ = 0;
    std::string programName_;
    State state_ = State::Asking;
};

} // namespace Platform
