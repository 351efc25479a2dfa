/*
 * Builds the command lines for the Updater program and runs it, either waiting for its exit code
 * (check) or starting it directly or through pkexec (update). Both paths first require the program
 * file and then a configured address, so a missing address is logged only when the Updater exists.
 */
#include "platform/Updater.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/CommandLine.h"
#include "platform/ElevatedStart.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace Platform {
namespace {

Base::String Quote(const Base::String& text) { return CCommandLine::Quote(text); }

} // namespace

CUpdater::CUpdater(Base::SmartPtr<CUpdaterInfo> updaterInfo, Base::String programFolder)
    : info(std::move(updaterInfo)), folder(std::move(programFolder)) {
    // Tests the member, because the parameter has already been moved from.
    if (!info) Base::Throw<Base::ArgumentNullException>(u"Argument UpdaterInfo is NULL");
    if (folder.IsNull()) folder = CUtil::GetModuleFolder();
}

Base::String CUpdater::UpdaterPath() const { return CFileSystem::Combine(folder, UpdaterFileName); }

bool CUpdater::HasLocation() const {
    if (!Base::String::IsNullOrEmpty(info->InformationLocation)) return true;
    Base::CLog::Instance().Write(1, u"No update information address is configured");
    return false;
}

bool CUpdater::NeedsElevation(const Base::String& folder) {
    // access judges by the real user's rights, and a folder that does not exist also counts as
    // needing elevation.
    return ::access(folder.ToUtf8().c_str(), W_OK) != 0;
}

int CUpdater::CheckForUpdates() {
    Base::String updater = UpdaterPath();
    if (folder.IsNullOrEmpty() || !CFileSystem::FileExists(updater)) return 1;
    if (!HasLocation()) return 0;
    // Every argument quoted: an address holding blanks or quotes stays one argument.
    Base::String parameters = Base::String::Concat(4, u"/c ", Quote(info->Version), u" ", Quote(info->InformationLocation));
    DWORD code = 0;
    int timedOut = 0;
    // A failed run answers 1, which differs from the exit codes listed for a check.
    if (!CUtil::ExecuteProgram(updater, parameters, 1, &code, INFINITE, timedOut)) return 1;
    return static_cast<int>(code);
}

int CUpdater::Update(const std::function<void()>& whileAsking) {
    Base::String updater = UpdaterPath();
    if (folder.IsNullOrEmpty() || !CFileSystem::FileExists(updater)) return 0;
    if (!HasLocation()) return 0;
    Base::String program = CFileSystem::Combine(folder, info->ProgramFileName);
    Base::String parameters =
        Base::String::Concat(8, u"/u ", Quote(info->Version), u" ", Quote(info->InformationLocation), u" ",
                             Quote(folder), u" ", Quote(program));
    int timedOut = 0;
    // The result is passed on unchanged, to be read as Started (1) or NotStarted (0).
    if (!NeedsElevation(folder)) return CUtil::ExecuteProgram(updater, parameters, 0, nullptr, INFINITE, timedOut);
    // pkexec tells the Updater who asked (PKEXEC_UID), so that the program comes back
    // as that user and not as root.
    if (::access(Base::String(ElevationProgram).ToUtf8().c_str(), X_OK) != 0) {
        Base::CLog::Instance().Write(1, u"The update needs %s, which this system does not have", ElevationProgram);
        return NoElevationProgram;
    }
    // pkexec takes the program to run as its first argument, so the quoted Updater path goes
    // before /u and the rest.
    Base::String elevated = Base::String::Concat(3, Quote(updater), u" ", parameters);
    Base::SmartPtr<CElevatedStart> start = new CElevatedStart(ElevationProgram, elevated, UpdaterFileName);
    CElevatedStart::State state;
    // Blocks the calling thread, polling about every 20 ms; whileAsking runs on this same thread,
    // so a slow callback delays the next poll.
    while ((state = start->Poll()) == CElevatedStart::State::Asking) {
        if (whileAsking) whileAsking();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (state == CElevatedStart::State::Refused) return Refused;
    // An end state other than Refused and Running is reported as NotStarted.
    return state == CElevatedStart::State::Running ? Started : NotStarted;
}

} // namespace Platform
