#include "zelviolib/local/records/CRecordedFolder.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CLocalPath.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

bool IsUnknown(const FileIdentity& identity) { return identity == FileIdentity {}; }

} // namespace

bool CRecordedFolder::ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity) {
    struct statx status {};
    if (::statx(folderFd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0 ||
        !S_ISDIR(status.stx_mode))
        return false;
    identity = FileIdentity::Of(status);
    return true;
}

bool CRecordedFolder::IsRecorded(int fd, const FileIdentity& identity) {
    FileIdentity found;
    return fd >= 0 && ReadIdentity(fd, "", AT_EMPTY_PATH, found) && (IsUnknown(identity) || found == identity);
}

int CRecordedFolder::Open(const std::string& path, const FileIdentity& identity, std::string& pathNow) {
    // A link on the way (the last name included) is followed: the identity says
    // whether it still leads to the recorded folder. Gone, or another folder under its
    // name now: it may have been renamed beside.
    pathNow = path;
    CUniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (IsRecorded(folder.get(), identity))
        return folder.Release();
    return IsUnknown(identity) ? -1 : FindRenamed(path, identity, pathNow);
}

int CRecordedFolder::FindRenamed(const std::string& path, const FileIdentity& identity, std::string& pathNow) {
    const std::string parentPath = CLocalPath::Parent(path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid() || parentPath == path)
        return -1;
    const std::vector<std::string> found = ListNames(parent.get(), kMaxRenamedSearch, [&](const dirent& entry) {
        FileIdentity candidate;
        return (entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN) &&
               ReadIdentity(parent.get(), entry.d_name, AT_SYMLINK_NOFOLLOW, candidate) && candidate == identity;
    });
    if (found.empty())
        return -1;
    CUniqueFd folder(::openat(parent.get(), found.front().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!IsRecorded(folder.get(), identity))
        return -1;
    pathNow = CLocalPath::Join(parentPath, found.front());
    return folder.Release();
}

int CRecordedFolder::FindHolding(const std::string& path, const std::function<bool(int folder)>& holds,
                                 std::string& pathNow) {
    pathNow = path;
    CUniqueFd atPath(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (atPath.IsValid() && holds(atPath.get()))
        return atPath.Release();
    const std::string parentPath = CLocalPath::Parent(path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid() || parentPath == path)
        return -1;
    int found = -1;
    ListNames(parent.get(), kMaxRenamedSearch, [&](const dirent& entry) {
        const std::string_view entryName = entry.d_name;
        if (found >= 0 || (entry.d_type != DT_DIR && entry.d_type != DT_UNKNOWN) || entryName == "." ||
            entryName == "..")
            return false;
        CUniqueFd folder(::openat(parent.get(), entry.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.IsValid() || !holds(folder.get()))
            return false;
        found = folder.Release();
        pathNow = CLocalPath::Join(parentPath, entry.d_name);
        return true;
    });
    return found;
}

int CRecordedFolder::Lookups::Open(const std::string& path, const FileIdentity& identity, std::string& pathNow) {
    const auto key = std::make_pair(path, identity);
    const auto known = found_.find(key);
    if (known != found_.end()) {
        pathNow = known->second.value_or(path);
        if (!known->second)
            return -1;
        // Where it was found a moment ago, still checked to be that folder.
        CUniqueFd folder(::open(known->second->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (IsRecorded(folder.get(), identity))
            return folder.Release();
    }
    const int fd = CRecordedFolder::Open(path, identity, pathNow);
    const bool saidBefore = known != found_.end() && known->second && *known->second == pathNow;
    if (fd >= 0 && pathNow != path && !saidBefore)
        Base::CLog::Instance().Write(kLogLevel, u"The recorded folder %s is now %s", Base::String::FromUtf8(path),
                                     Base::String::FromUtf8(pathNow));
    found_[key] = fd >= 0 ? std::optional<std::string>(pathNow) : std::nullopt;
    return fd;
}

} // namespace ZelvioLib
