#include "zelviolib/local/records/CRecordedFolder.h"

#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/model/CStagingNames.h"

#include <algorithm>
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

int CRecordedFolder::FindHolding(const std::string& path, const Holds& holds, std::string& pathNow,
                                 std::size_t& left) {
    pathNow = path;
    CUniqueFd atPath(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (atPath.IsValid() && holds(atPath.get(), left))
        return atPath.Release();
    const std::string parentPath = CLocalPath::Parent(path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid() || parentPath == path)
        return -1;
    CUniqueFd listed(::dup(parent.get()));
    DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr)
        return -1;
    listed.Release();
    int found = -1;
    for (std::size_t read = 0; found < 0 && read < kMaxRenamedSearch && left > 0; ++read) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        --left;
        const std::string_view entryName = entry->d_name;
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || entryName == "." || entryName == "..")
            continue;
        CUniqueFd folder(::openat(parent.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.IsValid() && holds(folder.get(), left)) {
            pathNow = CLocalPath::Join(parentPath, entry->d_name);
            found = folder.Release();
        }
    }
    ::closedir(dir);
    return found;
}

int CRecordedFolder::Lookups::FindHolding(const std::string& path, const Holds& holds, std::string& pathNow,
                                          bool& cut) {
    const std::size_t share = std::min(searchLeft_, kMaxSearched);
    std::size_t left = share;
    const int fd = CRecordedFolder::FindHolding(path, holds, pathNow, left);
    searchLeft_ -= share - left;
    // The pass had less left than a search may read, and this one read it all.
    cut = fd < 0 && left == 0 && share < kMaxSearched;
    if (cut && !saidCut_)
        Base::CLog::Instance().Write(kLogLevel,
                                     u"Stopped looking for renamed folders after %d entries in this run: what was "
                                     u"recorded in %s and whatever else needs a search waits for a later run",
                                     static_cast<int>(kMaxSearchedPerPass), Base::String::FromUtf8(path));
    saidCut_ = saidCut_ || cut;
    return fd;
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

std::vector<std::string> CRecordedFolder::Lookups::MarkedNames(int folderFd) {
    FileIdentity folder;
    const bool known = ReadIdentity(folderFd, "", AT_EMPTY_PATH, folder);
    if (known) {
        const auto listed = marked_.find(folder);
        if (listed != marked_.end())
            return listed->second;
    }
    std::vector<std::string> names = ListNames(
        folderFd, SIZE_MAX, [](const dirent& entry) { return !CStagingNames::MarkOf(entry.d_name).empty(); });
    if (known && names.size() <= kMaxMarkedKept)
        marked_[folder] = names;
    return names;
}

} // namespace ZelvioLib
