#include "zelviolib/local/CSystemInterfacePaths.h"

#include "base/List.h"
#include "base/String.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unistd.h>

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

// realpath of an existing path; empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

DWORD CSystemInterfacePaths::CheckText(const std::string& path) {
    for (const std::string_view root : kRoots) {
        if (!IsWithin(path, root))
            continue;
        if (IsOnDriveBelow(path, root))
            return 0;
        return path.size() == root.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    return 0;
}

// Walks up from the folder part (or the whole path) to the first folder that resolves,
// and puts the names that do not exist yet back on the resolved folder.
std::string CSystemInterfacePaths::Resolve(const std::string& path, LastName last) {
    if (path == "/")
        return path;
    if (last == LastName::Followed) {
        const std::string whole = RealPath(path);
        if (!whole.empty())
            return whole;
    }
    std::string folder = CLocalPath::Parent(path);
    std::string rest = CLocalPath::LastComponent(path);
    for (;;) {
        const std::string resolved = RealPath(folder);
        if (!resolved.empty())
            return CLocalPath::Join(resolved, rest);
        if (folder == "/")
            return std::string();
        rest = CLocalPath::Join(CLocalPath::LastComponent(folder), rest);
        folder = CLocalPath::Parent(folder);
    }
}

DWORD CSystemInterfacePaths::Check(const std::string& path, LastName last) {
    if (const DWORD error = CheckText(path))
        return error;
    const std::string resolved = Resolve(path, last);
    if (resolved.empty() || resolved == path)
        return 0;
    return CheckText(resolved) != 0 ? ERROR_PATH_NOT_FOUND : 0;
}

namespace {

// Where the kernel says the open descriptor is; false when it cannot tell.
bool DescriptorPlace(int fd, std::string& place) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/')
        return false;
    place.assign(target, static_cast<std::size_t>(length));
    return true;
}

} // namespace

DWORD CSystemInterfacePaths::CheckDescriptor(int fd) {
    std::string place;
    if (!DescriptorPlace(fd, place))
        return 0;
    return CheckText(place) != 0 ? ERROR_PATH_NOT_FOUND : 0;
}

DWORD CSystemInterfacePaths::CheckFolder(int folderFd, const std::string& path, std::string& place) {
    if (!DescriptorPlace(folderFd, place)) {
        place.clear();
        return Check(path);
    }
    return CheckName(place, CLocalPath::LastComponent(path));
}

DWORD CSystemInterfacePaths::CheckName(const std::string& place, const std::string& name) {
    // The last name too: a visible folder holds the hidden ones ("/" holds /dev).
    return CheckText(CLocalPath::Join(place, name)) != 0 ? ERROR_PATH_NOT_FOUND : 0;
}

} // namespace ZelvioLib
