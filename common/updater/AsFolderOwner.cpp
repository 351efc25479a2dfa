#include "updater/AsFolderOwner.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Updater {
namespace {

// The group of no one (the kernel's overflow group): what an owner without an account
// is known to be of.
constexpr gid_t kNoGroup = 65534;

// The owner's account; false when it has none or it cannot be read.
bool FindAccount(uid_t owner, struct passwd& entry, std::vector<char>& buffer) {
    struct passwd* found = nullptr;
    for (buffer.resize(16384);; buffer.resize(buffer.size() * 2)) {
        const int error = ::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() >= (std::size_t{1} << 24))
            return error == 0 && found != nullptr;
    }
}

// The groups whose rights the owner has: the primary group of the owner's account and
// every group that lists the account. Of an owner without an account, or whose account
// cannot be read, nothing is known: none, so that the folder's group (root's, say) lends
// it nothing. primary gets the account's primary group (the group of no one, without one).
std::vector<gid_t> OwnersGroups(uid_t owner, gid_t& primary) {
    primary = kNoGroup;
    struct passwd entry {};
    std::vector<char> buffer;
    if (!FindAccount(owner, entry, buffer))
        return {};
    primary = entry.pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 32);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

// The calling thread's supplementary groups. The C library's setgroups changes every
// thread's; the system call changes the caller's alone.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

std::vector<gid_t> ThreadGroups() {
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) != count) groups.clear();
    return groups;
}

} // namespace

CAsFolderOwner::CAsFolderOwner(int folderFd) {
    if (::geteuid() != 0) {
        ready_ = true;
        return;
    }
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) return;
    if (folder.st_uid == 0) {
        ready_ = true;
        return;
    }
    ready_ = Become(folder.st_uid, folder.st_gid);
}

bool CAsFolderOwner::Become(uid_t owner, gid_t folderGroup) {
    gid_t primary = kNoGroup;
    const std::vector<gid_t> groups = OwnersGroups(owner, primary);
    // What is made takes the folder's group, as before, when the owner belongs to it.
    const gid_t group = std::find(groups.begin(), groups.end(), folderGroup) != groups.end() ? folderGroup : primary;
    // Asking with an invalid id answers the current one. Per thread: the kernel keeps
    // these for each thread and the C library changes them for the calling one only.
    previousUid_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    previousGid_ = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    previousGroups_ = ThreadGroups();
    // Groups first, while the thread may still change them.
    if (!SetThreadGroups(groups)) return false;
    changed_ = true;
    ::setfsgid(group);
    ::setfsuid(owner);
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == owner &&
           static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == group;
}

CAsFolderOwner::~CAsFolderOwner() {
    if (!changed_) return;
    // In the reverse order.
    ::setfsuid(previousUid_);
    ::setfsgid(previousGid_);
    SetThreadGroups(previousGroups_);
}

} // namespace Updater
