/*
 * Joins paths, creates and empties folder trees, and answers questions about drives and volumes
 * through POSIX calls. A deletion opens its folder once and then works from that descriptor in
 * EmptyFolder, which walks the tree twice: a first pass checks the entries and unlocks the user's
 * own folders, and only if it succeeds does a second pass remove them. The drive functions take
 * the mount table from CVolumeLocator, derive the drive roots from it and pick or compare a root.
 * Errors travel as errno values inside the deletion helpers and become the last error in the
 * public functions that take a path.
 */
#include "platform/FileSystem.h"

#include "platform/LastError.h"
#include "platform/MountTable.h"
#include "platform/TreeWalk.h"
#include "platform/VolumeLocator.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

std::string Utf8(const char16_t* s) { return Base::String(s).ToUtf8(); }

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when this process may remove entries from the folder (write and search
// permission); root may anyway.
bool MayChange(int parent, const char* name) {
    // AT_EACCESS tests the effective ids, the ones the later unlinkat calls are judged by; without
    // it the real ids would count. R_OK is asked for as well because the walk has to list the
    // folder.
    return ::faccessat(parent, name, W_OK | X_OK | R_OK, AT_EACCESS) == 0;
}

// Whether `status`, an entry of the folder parentStatus, may be removed: a sticky
// folder lets only the owners of the entry or of the folder remove it.
bool MayRemoveFrom(const struct stat& parentStatus, const struct stat& status) {
    const uid_t me = ::geteuid();
    // In a folder of mode 01777 owned by root, user 1000 may remove an entry of user 1000 but not
    // one of user 1001. Without the sticky bit the entry's owner does not matter.
    return me == 0 || (parentStatus.st_mode & S_ISVTX) == 0 || status.st_uid == me || parentStatus.st_uid == me;
}

// A folder of the tree that its owner (this process) had made read-only is given
// back its owner's rights, as a file manager does before emptying it; anyone else's
// such folder stops the deletion.
int MakeChangeable(int parent, const char* name, const struct stat& status) {
    if (MayChange(parent, name))
        return 0;
    if (status.st_uid != ::geteuid())
        return EACCES;
    // The mask drops the file type bits, which are no part of a mode to set. A 0555 folder becomes
    // 0555 | 0700 = 0755, so group and others keep what they had.
    return ::fchmodat(parent, name, (status.st_mode & 07777) | S_IRWXU, 0) == 0 ? 0 : errno;
}

// Everything the deletion will need, before anything is deleted: the whole tree on
// the folder's own device (a mount point inside stops it, as rm --one-file-system
// does), every folder readable and changeable, every entry removable.
int PrepareDeletion(int top, const struct stat& topStatus) {
    return CTreeWalk::Walk(
        top,
        [&](int parent, const struct stat& parentStatus, const std::string& name, const struct stat& status) {
            if (status.st_dev != topStatus.st_dev)
                return EXDEV;
            // This comes before MakeChangeable so that a folder which could not be removed anyway
            // does not have its mode changed.
            if (!MayRemoveFrom(parentStatus, status))
                return EPERM;
            return S_ISDIR(status.st_mode) ? MakeChangeable(parent, name.c_str(), status) : 0;
        },
        [](int, const std::string&) { return 0; });
}

int RemoveContents(int top) {
    return CTreeWalk::Walk(
        top,
        [](int parent, const struct stat&, const std::string& name, const struct stat& status) {
            // Folders are passed over here and removed by the second callback, once their contents
            // are gone. ENOENT counts as success because an entry that has already vanished is the
            // result wanted.
            if (S_ISDIR(status.st_mode) || ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
                return 0;
            return errno;
        },
        [](int parent, const std::string& name) {
            return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
        });
}

std::string LastName(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/media/usb" gives "usb"; for "/" nothing follows the slash, so the slash itself is the
    // name.
    return name.empty() ? "/" : name;
}

// udev writes unsafe bytes of a label as "\xHH".
std::string DecodeLabel(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // For "My\x20Disk" the match is at i = 2: a space is appended, i moves to 5 and the loop's
        // own step goes on at 'D'. A "\x" without two hex digits after it is copied as it stands.
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The block device a device path names (links followed by stat, no readlink); 0 when
// it names none.
dev_t BlockDevice(int folder, const char* name) {
    struct stat st;
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    return fstatat(folder, name, &st, 0) == 0 && S_ISBLK(st.st_mode) ? st.st_rdev : 0;
}

std::string VolumeLabel(const std::vector<MountEntry>& entries, const std::string& driveRoot) {
    const MountEntry* entry = CMountTable::Find(entries, driveRoot);
    // Sources that are not under "/dev/", such as tmpfs, give 0, and the label then falls back to
    // the last name of the root. Comparing device numbers rather than names finds the label even
    // when the mount used another alias of the device.
    const dev_t device = entry && entry->source.rfind("/dev/", 0) == 0 ? BlockDevice(AT_FDCWD, entry->source.c_str()) : 0;
    if (DIR* dir = device == 0 ? nullptr : opendir("/dev/disk/by-label")) {
        std::string label;
        while (dirent* link = readdir(dir))
            if (link->d_name[0] != '.' && BlockDevice(dirfd(dir), link->d_name) == device)
                label = DecodeLabel(link->d_name);
        closedir(dir);
        if (!label.empty()) return label;
    }
    return LastName(driveRoot);
}

} // namespace

Base::String CFileSystem::Combine(const char16_t* path, const char16_t* name) {
    Base::String head = Base::String(path ? path : u"").TrimEnd(u"/");
    Base::String tail = Base::String(name ? name : u"").TrimStart(u"/");
    // The '/' is written even when a part is empty: "/a//" and "/b" give "/a/b", while "/a" and ""
    // give "/a/".
    return Base::String::Concat(3, head.c_str(), u"/", tail.c_str());
}

int CFileSystem::CreateDirectoryTree(const char16_t* path) {
    if (path == nullptr) return 0;
    std::string copy = Utf8(path);
    if (copy.empty() || copy[0] != '/') return 0;
    // The added slash makes the last component end like the others: "/a/b" becomes "/a/b/" and the
    // loop tries "/a", then "/a/b". The search starts at 1, so the root is never a prefix to
    // create.
    if (copy.back() != '/') copy += '/';
    for (std::size_t slash = copy.find('/', 1); slash != std::string::npos; slash = copy.find('/', slash + 1)) {
        std::string prefix = copy.substr(0, slash);
        if (IsDirectory(prefix)) continue;
        // Another process may create the folder between the test and mkdir; EEXIST is accepted if
        // a folder is there now, but not if a file is. The mode 0777 is narrowed by the umask.
        if (mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(prefix))) {
            SetLastErrorFromErrno(errno, Base::String::FromUtf8(prefix));
            return 0;
        }
    }
    return 1;
}

int CFileSystem::FileExists(const char16_t* path) {
    struct stat st;
    return path && stat(Utf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

std::int64_t CFileSystem::GetFileSize(const char16_t* path) {
    struct stat st;
    if (!path || stat(Utf8(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return st.st_size;
}

int CFileSystem::DeleteDirectoryTree(const char16_t* path) {
    if (path == nullptr) return 0;
    return DeleteDirectoryTree(AT_FDCWD, Utf8(path).c_str(), path);
}

int CFileSystem::DeleteDirectoryTree(int parent, const char* name, const char16_t* path) {
    if (name == nullptr) return 0;
    // O_NOFOLLOW refuses a link only as the last component; links earlier in the path are still
    // followed. Once the folder is open, renaming or replacing the path cannot redirect the
    // deletion.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link refused with ELOOP is reported like any other thing that is not a folder.
        SetLastErrorFromErrno(errno == ELOOP ? ENOTDIR : errno, Base::String(path));
        return 0;
    }
    const int error = EmptyFolder(fd);
    close(fd);
    if (error != 0) {
        SetLastErrorFromErrno(error, Base::String(path));
        return 0;
    }
    return 1;
}

// Each step runs only while error is still 0, so the first failure is the one returned. The status
// read at the start may show the mode from before fchmod, which does no harm because
// PrepareDeletion uses only its device number.
int CFileSystem::EmptyFolder(int folder) {
    struct stat status;
    int error = fstat(folder, &status) == 0 ? 0 : errno;
    if (error == 0 && !S_ISDIR(status.st_mode)) error = ENOTDIR;
    if (error == 0 && !MayChange(folder, ".")) {
        if (status.st_uid != geteuid()) error = EACCES;
        else if (fchmod(folder, (status.st_mode & 07777) | S_IRWXU) != 0) error = errno;
    }
    if (error == 0) error = PrepareDeletion(folder, status);
    // Joining this pass with the check would leave a half-deleted tree when a later entry turns
    // out not to be removable.
    if (error == 0) error = RemoveContents(folder);
    return error;
}

int CFileSystem::IsDrivePath(const char16_t* s) {
    if (s == nullptr || s[0] != u'/') return 0;
    // The length is counted in UTF-8 bytes, not char16_t units: "é" is one unit but two bytes.
    // PATH_MAX includes the terminating zero, hence "less than".
    return Utf8(s).size() < PATH_MAX ? 1 : 0;
}

int CFileSystem::IsDriveName(const char16_t* s) {
    if (s == nullptr || s[0] != u'/') return 0;
    auto roots = CMountTable::DriveRoots(*CVolumeLocator::Mounts());
    std::string name = Utf8(s);
    for (const auto& root : roots)
        if (root == name) return 1;
    return 0;
}

Base::String CFileSystem::GetDriveName(const char16_t* s) {
    // This also turns away null, so the conversion below has a string to work on.
    if (!IsDrivePath(s)) return Base::String::Null();
    auto roots = CMountTable::DriveRoots(*CVolumeLocator::Mounts());
    return Base::String::FromUtf8(CVolumeLocator::Locate(roots, Utf8(s)).root);
}

Base::SmartPtr<Base::List<Base::String>> CFileSystem::GetDriveRoots() {
    auto list = Base::MakeSmart<Base::List<Base::String>>();
    for (const auto& root : CMountTable::DriveRoots(*CVolumeLocator::Mounts())) list->Add(Base::String::FromUtf8(root));
    return list;
}

Base::SmartPtr<CVolumeInformation> CFileSystem::GetVolumeInformation(int fd) {
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0) {
        SetLastErrorFromErrno(errno, Base::String());
        return nullptr;
    }
    // Where the kernel has the open folder: the drive holding it names the volume.
    char place[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink(link.c_str(), place, sizeof place - 1);
    // A descriptor without a path, such as a pipe, has a link text that does not start with '/';
    // it is treated as lying on "/", as is a failed readlink.
    const std::string path = length > 0 && place[0] == '/' ? std::string(place, length) : "/";
    auto entries = CVolumeLocator::Mounts();
    // The root is chosen from the same table in which VolumeLabel then looks up its device.
    std::string label = VolumeLabel(*entries, CVolumeLocator::Locate(CMountTable::DriveRoots(*entries), path).root);
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is 0. With 4096-byte
    // units, 1000 available blocks are 4096000 bytes. f_bavail leaves out the blocks reserved for
    // privileged users.
    std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Base::MakeSmart<CVolumeInformation>(Base::String::FromUtf8(label).c_str(),
                                               static_cast<std::uint64_t>(vfs.f_bavail) * unit,
                                               static_cast<std::uint64_t>(vfs.f_blocks) * unit);
}

} // namespace Platform
