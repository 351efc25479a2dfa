/*
 * Follows a child process that begins as an elevation helper and turns into the wanted program
 * under the same id. Poll asks waitpid first and, while the child lives, compares its name in
 * /proc with the program's. A child that Poll has not reaped is left to the destructor.
 */
#include "platform/ElevatedStart.h"

#include "base/CLog.h"
#include "platform/Util.h"

#include <cerrno>
#include <fstream>
#include <sys/wait.h>

namespace Platform {
namespace {

// What the kernel keeps of a process's name.
constexpr std::size_t kNameLength = 15;

} // namespace

CElevatedStart::CElevatedStart(const Base::String& helper, const Base::String& parameters,
                               const Base::String& programName)
    : programName_(programName.ToUtf8().substr(0, kNameLength)) {
    if (!CUtil::StartProgram(helper, parameters, pid_)) state_ = State::NotStarted;
}

CElevatedStart::~CElevatedStart() {
    if (pid_ != 0) CUtil::ReapProgram(pid_);
}

CElevatedStart::State CElevatedStart::Poll() {
    if (state_ != State::Asking) return state_;
    int status = 0;
    pid_t ended = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (ended == 0) {
        if (BearsProgramName()) state_ = State::Running;
        return state_;
    }
    if (ended < 0 && errno == EINTR) return state_;
    // The id is no longer this object's child, so the destructor must not reap it.
    pid_ = 0;
    // Any other ending, such as exit code 0 or a signal, counts as the program having run.
    const bool refused = ended > 0 && WIFEXITED(status) &&
                         (WEXITSTATUS(status) == NotAuthorized || WEXITSTATUS(status) == CannotRun);
    state_ = refused ? State::Refused : State::Running;
    if (refused)
        Base::CLog::Instance().Write(1, u"The elevated start was refused (exit code %d)", WEXITSTATUS(status));
    return state_;
}

bool CElevatedStart::BearsProgramName() const {
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    // A process table that hides other users' processes: nothing more can be told.
    if (!std::getline(comm, name)) return true;
    return name == programName_;
}

} // namespace Platform
