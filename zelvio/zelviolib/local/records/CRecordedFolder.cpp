/*
 * Reopens a folder known from a record by path and identity, or by what it holds, and tells where
 * it lies now. The recorded path is tried first; failing that, the entries of its parent directory
 * are examined without following links, and a folder is accepted only through a descriptor already
 * open on it, so what was checked is what the caller gets. Budget passes through each search and
 * carries back both what is left and whether the search was cut. Lookups gives the searches of one
 * pass a common allowance and remembers what Open found.
 */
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

// With an empty name and AT_EMPTY_PATH it describes folderFd itself, otherwise the name within it.
// On failure identity is left as it was.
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
    // The sign of fd is tested first, so the result of a failed open can be passed straight in.
    // Even with no identity recorded, the descriptor must be a directory.
    return fd >= 0 && ReadIdentity(fd, "", AT_EMPTY_PATH, found) && (IsUnknown(identity) || found == identity);
}

int CRecordedFolder::Open(const std::string& path, const FileIdentity& identity, std::string& pathNow,
                          Budget& budget) {
    // A link on the way (the last name included) is followed: the identity says
    // whether it still leads to the recorded folder. Gone, or another folder under its
    // name now: it may have been renamed beside.
    pathNow = path;
    CUniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (IsRecorded(folder.get(), identity))
        return folder.Release();
    return IsUnknown(identity) ? -1 : FindRenamed(path, identity, pathNow, budget);
}

int CRecordedFolder::FindRenamed(const std::string& path, const FileIdentity& identity, std::string& pathNow,
                                 Budget& budget) {
    const std::string parentPath = CLocalPath::Parent(path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A path that is its own parent has no listing around it to search.
    if (!parent.IsValid() || parentPath == path)
        return -1;
    std::size_t read = 0;
    const std::vector<std::string> found = ListNames(
        parent.get(), budget.left,
        [&](const dirent& entry) {
            FileIdentity candidate;
            // The entry type spares a statx for what is plainly no folder; DT_UNKNOWN comes from
            // file systems that give no type, so there statx decides.
            return (entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN) &&
                   ReadIdentity(parent.get(), entry.d_name, AT_SYMLINK_NOFOLLOW, candidate) && candidate == identity;
        },
        &read);
    budget.left -= read;
    // Spending the last entry counts as cut even if the listing ended just there: with 500 left
    // and 500 entries, the end was never seen.
    budget.cut = found.empty() && budget.left == 0;
    if (found.empty())
        return -1;
    // The name may have changed hands since it was listed, so the folder is opened without
    // following a link and its identity is checked once more.
    CUniqueFd folder(::openat(parent.get(), found.front().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!IsRecorded(folder.get(), identity))
        return -1;
    pathNow = CLocalPath::Join(parentPath, found.front());
    return folder.Release();
}

int CRecordedFolder::FindHolding(const std::string& path, const Holds& holds, std::string& pathNow,
                                 Budget& budget) {
    pathNow = path;
    CUniqueFd atPath(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (atPath.IsValid() && holds(atPath.get(), budget)) {
        // The callback may have run out and still found its answer; a success is never reported as
        // cut.
        budget.cut = false;
        return atPath.Release();
    }
    const std::string parentPath = CLocalPath::Parent(path);
    CUniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid() || parentPath == path)
        return -1;
    // The stream takes over the descriptor it is given, so a duplicate is listed and parent stays
    // usable for openat.
    CUniqueFd listed(::dup(parent.get()));
    DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr)
        return -1;
    // From here closedir closes the duplicate; keeping it in listed too would close it twice.
    listed.Release();
    int found = -1;
    // A cut set while looking at the recorded path keeps the loop from starting, and one set
    // inside a sibling ends it.
    while (found < 0 && !budget.cut) {
        // Tested before reading, as the callback draws on the same count; this also keeps the
        // decrement below from wrapping.
        budget.cut = budget.left == 0;
        const dirent* entry = budget.cut ? nullptr : ::readdir(dir);
        if (entry == nullptr)
            break;
        --budget.left;
        const std::string_view entryName = entry->d_name;
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || entryName == "." || entryName == "..")
            continue;
        CUniqueFd folder(::openat(parent.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.IsValid() && holds(folder.get(), budget)) {
            pathNow = CLocalPath::Join(parentPath, entry->d_name);
            found = folder.Release();
            budget.cut = false;
        }
    }
    ::closedir(dir);
    return found;
}

// With 262144 entries for the pass, a search gets 32768; with 10000 left, it gets 10000. With none
// left the recorded path is still tried, since opening it costs nothing.
int CRecordedFolder::Lookups::Search(const std::function<int(Budget&)>& search, bool& cut) {
    const std::size_t share = std::min(searchLeft_, kMaxSearched);
    Budget budget {share};
    const int fd = search(budget);
    searchLeft_ -= share - budget.left;
    cut = fd < 0 && budget.cut;
    return fd;
}

// Nothing is kept in found_: the answer depends on the callback, which is no part of the key.
int CRecordedFolder::Lookups::FindHolding(const std::string& path, const Holds& holds, std::string& pathNow,
                                          bool& cut) {
    return Search([&](Budget& budget) { return CRecordedFolder::FindHolding(path, holds, pathNow, budget); }, cut);
}

int CRecordedFolder::Lookups::Open(const std::string& path, const FileIdentity& identity, std::string& pathNow,
                                   bool& cut) {
    const auto key = std::make_pair(path, identity);
    const auto known = found_.find(key);
    if (known != found_.end()) {
        pathNow = known->second.at.value_or(path);
        // A search that was cut earlier is reported as cut again, without another try in this
        // pass.
        cut = known->second.cut;
        if (!known->second.at)
            return -1;
        // Where it was found a moment ago, still checked to be that folder.
        CUniqueFd folder(::open(known->second.at->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (IsRecorded(folder.get(), identity))
            return folder.Release();
    }
    const int fd =
        Search([&](Budget& budget) { return CRecordedFolder::Open(path, identity, pathNow, budget); }, cut);
    // Compared before the entry is overwritten below: a folder found again at the same place is
    // not logged twice, one that moved on is.
    const bool saidBefore = known != found_.end() && known->second.at && *known->second.at == pathNow;
    if (fd >= 0 && pathNow != path && !saidBefore)
        Base::CLog::Instance().Write(kLogLevel, u"The recorded folder %s is now %s", Base::String::FromUtf8(path),
                                     Base::String::FromUtf8(pathNow));
    found_[key] = Found {fd >= 0 ? std::optional<std::string>(pathNow) : std::nullopt, cut};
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
    // The whole folder is read, without charging the pass's allowance.
    std::vector<std::string> names = ListNames(
        folderFd, SIZE_MAX, [](const dirent& entry) { return !CStagingNames::MarkOf(entry.d_name).empty(); });
    // A longer list is still returned in full, but is read afresh at the next call, as is one
    // whose folder gave no identity.
    if (known && names.size() <= kMaxMarkedKept)
        marked_[folder] = names;
    return names;
}

} // namespace ZelvioLib
