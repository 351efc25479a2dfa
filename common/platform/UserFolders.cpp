/*
 * Finds the user's base folders from the environment, falling back to the passwd entry for the
 * home and to fixed subfolders of it for the XDG folders.
 */
#include "platform/UserFolders.h"

#include "platform/VolumeLocator.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// An XDG variable counts only when it holds an absolute path; a relative one is ignored.
std::string XdgFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (IsAbsolute(value)) return value;
    std::string home = CUserFolders::HomeFolder();
    // An empty home stays empty; appending would give "/.config" at the root of the file system.
    return home.empty() ? home : home + underHome;
}

} // namespace

std::string CUserFolders::HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return CVolumeLocator::Resolve(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when there is no fixed limit, hence the 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry gives 0 with found null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        IsAbsolute(found->pw_dir))
        return CVolumeLocator::Resolve(found->pw_dir);
    return {};
}

std::string CUserFolders::ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string CUserFolders::DataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string CUserFolders::StateHome() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

} // namespace Platform
