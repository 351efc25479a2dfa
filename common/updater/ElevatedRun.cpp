/*
 * Narrows what a process running with effective user 0 takes over from its caller, in three steps:
 * standard descriptors, environment and run parameters. The first two change the process itself,
 * so they belong before anything opens files or reads variables; the third rewrites the parameter
 * object in place or refuses the run with a log line. None of the three checks for root itself, so
 * that decision lies with the caller.
 */
#include "updater/ElevatedRun.h"

#include "platform/UpdaterInfo.h"
#include "updater/ExitCodes.h"
#include "updater/ProgramFolder.h"
#include "updater/UpdaterLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Updater {
namespace {

// What of the caller's environment a root Updater keeps.
bool IsKept(const std::string& name, const std::string& value) {
    static const std::set<std::string> kNames = {"DISPLAY",    "XAUTHORITY", "LANG",     "LANGUAGE", "TERM",
                                                 "PKEXEC_UID", "SUDO_UID",   "SUDO_GID", "SUDO_USER"};
    // Matched whole: "xcb" passes, while a value with anything added, such as "xcb:x", is dropped.
    static const std::set<std::string> kPlatforms = {"xcb", "offscreen"};
    if (kNames.count(name) || name.starts_with("LC_")) return true;
    return name == "QT_QPA_PLATFORM" && kPlatforms.count(value);
}

} // namespace

bool CElevatedRun::IsElevated() { return ::geteuid() == 0; }

void CElevatedRun::KeepStandardDescriptors() {
    // Going upward matters: every descriptor below fd is open by then, so open() returns fd and
    // not a lower one.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself.
        if (::open("/dev/null", O_RDWR) != fd) ::_exit(NothingDone);
    }
}

void CElevatedRun::CutEnvironment() {
    // Copies are taken first, because clearenv() drops the list being walked.
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string name = text.substr(0, equals), value = text.substr(equals + 1);
        if (IsKept(name, value)) kept.emplace_back(std::move(name), std::move(value));
    }
    ::clearenv();
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    const struct passwd* root = ::getpwuid(0);
    ::setenv("HOME", root && root->pw_dir ? root->pw_dir : "/root", 1);
}

bool CElevatedRun::Confine(CUpdateThreadParams& params) {
    if (params.mode == UpdateMode::Update) {
        std::string own, why;
        CUniqueFd folder = CProgramFolder::OpenOwn(own, why);
        if (!folder.IsValid()) {
            CUpdaterLog::Write("Run as root, the Updater installs only into its own folder, and " + why);
            return false;
        }
        if (CProgramFolder::Resolved(params.folder) != own) {
            CUpdaterLog::Write("Run as root, the Updater installs only into its own folder " + own + ", not into " +
                               params.folder);
            return false;
        }
        // Replaces the caller's spelling by the path it was compared with; the descriptor moves
        // along, so its ownership passes to params.
        params.folder = own;
        params.folderFd = std::move(folder);
    }
    const Base::String address = Platform::CUpdaterInfo::ReadInformationLocation();
    if (Base::String::IsNullOrEmpty(address)) {
        CUpdaterLog::Write("No update information address is configured in the machine settings");
        return false;
    }
    if (address.ToUtf8() != params.url) CUpdaterLog::Write("The update information is read from " + address.ToUtf8());
    params.url = address.ToUtf8();
    // With ReleaseVersion 9, a passed 4 becomes 9 and a passed 12 stays 12.
    params.version = std::max(params.version, ReleaseVersion);
    return true;
}

} // namespace Updater
