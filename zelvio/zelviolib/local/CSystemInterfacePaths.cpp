#include "zelviolib/local/CSystemInterfacePaths.h"

#include "base/List.h"
#include "base/String.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"

#include <string_view>

namespace ZelvioLib {

namespace {

constexpr std::string_view kRoots[] = {"/proc", "/sys", "/dev", "/run"};

// path is `folder` or lies below it (whole components).
bool IsWithin(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return true;
    return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool IsOnDriveBelow(std::string_view path, std::string_view root) {
    const auto drives = Platform::CFileSystem::GetDriveRoots();
    if (!drives)
        return false;
    for (const Base::String& drive : *drives) {
        const std::string mount = drive.ToUtf8();
        if (mount.size() > root.size() && IsWithin(mount, root) && IsWithin(path, mount))
            return true;
    }
    return false;
}

} // namespace

DWORD CSystemInterfacePaths::Check(const std::string& path) {
    for (const std::string_view root : kRoots) {
        if (!IsWithin(path, root))
            continue;
        if (IsOnDriveBelow(path, root))
            return 0;
        return path.size() == root.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

} // namespace ZelvioLib
