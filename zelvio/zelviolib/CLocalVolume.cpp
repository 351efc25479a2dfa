#include "zelviolib/CLocalVolume.h"

#include "platform/MountTable.h"
#include "zelviolib/CLocalPath.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace ZelvioLib {

std::string CLocalVolume::Resolve(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return std::string();
    // Climb to the nearest part that exists, resolve it and put the rest back on.
    std::string existing = path;
    while (existing.size() > 1 && existing.back() == '/')
        existing.pop_back();
    std::string rest;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(existing.c_str(), resolved) != nullptr) {
            std::string result(resolved);
            if (!rest.empty())
                result = result == "/" ? rest : result + rest;
            return result;
        }
        if (existing == "/")
            return std::string();
        rest = "/" + CLocalPath::LastComponent(existing) + rest;
        existing = CLocalPath::Parent(existing);
    }
}

std::string CLocalVolume::VolumeOf(const std::string& path) {
    const std::string resolved = Resolve(path);
    if (resolved.empty())
        return std::string();
    // The device of the nearest existing folder (a path that does not exist yet will
    // be made on that folder's volume).
    std::string existing = resolved;
    struct stat status {};
    while (::stat(existing.c_str(), &status) != 0) {
        if (existing == "/")
            return std::string();
        existing = CLocalPath::Parent(existing);
    }
    std::vector<std::string> mountPoints;
    for (const Platform::MountEntry& entry : Platform::CMountTable::Read())
        mountPoints.push_back(entry.mountPoint);
    const std::string mountPoint = Platform::CMountTable::DriveOf(mountPoints, existing);
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" + mountPoint;
}

} // namespace ZelvioLib
