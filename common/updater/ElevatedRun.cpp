#include "updater/ElevatedRun.h"

#include "platform/UpdaterInfo.h"
#include "platform/Util.h"
#include "updater/ExitCodes.h"
#include "updater/UpdaterLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace Updater {
namespace {

// The folder as the kernel resolves it; empty when it does not exist.
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

bool CElevatedRun::IsElevated() { return ::geteuid() == 0; }

void CElevatedRun::KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: fd itself.
        if (::open("/dev/null", O_RDWR) != fd) ::_exit(NothingDone);
    }
}

void CElevatedRun::ForgetOverrides() {
    ::unsetenv("VANTREL_HKLM_DIR");
    ::unsetenv("TMPDIR");
}

bool CElevatedRun::Confine(CUpdateThreadParams& params) {
    const std::string own = Resolved(Platform::CUtil::GetModuleFolder().ToUtf8());
    if (own.empty() || Resolved(params.folder) != own) {
        CUpdaterLog::Write("Run as root, the Updater installs only into its own folder " + own + ", not into " +
                           params.folder);
        return false;
    }
    params.folder = own;
    const Base::String address = Platform::CUpdaterInfo::ReadInformationLocation();
    if (Base::String::IsNullOrEmpty(address)) {
        CUpdaterLog::Write("No update information address is configured in the machine settings");
        return false;
    }
    if (address.ToUtf8() != params.url) CUpdaterLog::Write("The update information is read from " + address.ToUtf8());
    params.url = address.ToUtf8();
    params.version = std::max(params.version, ReleaseVersion);
    return true;
}

} // namespace Updater
