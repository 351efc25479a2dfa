#include "platform/FileSystem.h"

#include "platform/LastError.h"
#include "platform/MountTable.h"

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

// Files that hold a folder's own settings or index; deleting a tree leaves them.
bool IsKeptFile(const char* name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "index.dat" || lower == "desktop.ini" || lower == "info2";
}

std::vector<std::string> EntryNames(DIR* dir) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

int DeleteContents(int folder);

// Deletes one entry of the open folder `parent`. A folder is entered through a
// descriptor opened without following links, so a folder replaced by a link meanwhile
// fails rather than leading outside the tree.
int DeleteEntry(int parent, const std::string& name) {
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 1 : 0;
    if (S_ISDIR(st.st_mode)) {
        int child = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int result = child >= 0 ? DeleteContents(child) : 0;
        if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) result = 0;
        return result;
    }
    if (IsKeptFile(name.c_str())) return 1;
    return unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? 1 : 0;
}

// Takes ownership of the folder descriptor.
int DeleteContents(int folder) {
    DIR* dir = fdopendir(folder);
    if (dir == nullptr) {
        close(folder);
        return 1;
    }
    int result = 1;
    for (const auto& name : EntryNames(dir))
        if (!DeleteEntry(dirfd(dir), name)) result = 0;
    closedir(dir);
    return result;
}

std::string LastName(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "/" : name;
}

// udev writes unsafe bytes of a label as "\xHH".
std::string DecodeLabel(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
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

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string result = real ? real : "";
    free(real);
    return result;
}

std::string VolumeLabel(const std::vector<MountEntry>& entries, const std::string& driveRoot) {
    const MountEntry* entry = CMountTable::Find(entries, driveRoot);
    std::string device = entry && entry->source.rfind("/dev/", 0) == 0 ? RealPath(entry->source) : "";
    const char* labels = "/dev/disk/by-label";
    if (DIR* dir = device.empty() ? nullptr : opendir(labels)) {
        std::string label;
        while (dirent* link = readdir(dir))
            if (link->d_name[0] != '.' && RealPath(std::string(labels) + "/" + link->d_name) == device)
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
    return Base::String::Concat(3, head.c_str(), u"/", tail.c_str());
}

int CFileSystem::CreateDirectoryTree(const char16_t* path) {
    if (path == nullptr) return 0;
    std::string copy = Utf8(path);
    if (copy.empty() || copy[0] != '/') return 0;
    if (copy.back() != '/') copy += '/';
    for (std::size_t slash = copy.find('/', 1); slash != std::string::npos; slash = copy.find('/', slash + 1)) {
        std::string prefix = copy.substr(0, slash);
        if (IsDirectory(prefix)) continue;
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
    std::string folder = Utf8(path);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 1 : DeleteContents(fd);
}

int CFileSystem::IsDrivePath(const char16_t* s) {
    if (s == nullptr || s[0] != u'/') return 0;
    return Utf8(s).size() < PATH_MAX ? 1 : 0;
}

int CFileSystem::IsDriveName(const char16_t* s) {
    if (s == nullptr || s[0] != u'/') return 0;
    auto roots = CMountTable::DriveRoots(CMountTable::Read());
    std::string name = Utf8(s);
    for (const auto& root : roots)
        if (root == name) return 1;
    return 0;
}

Base::String CFileSystem::GetDriveName(const char16_t* s) {
    if (!IsDrivePath(s)) return Base::String::Null();
    auto roots = CMountTable::DriveRoots(CMountTable::Read());
    return Base::String::FromUtf8(CMountTable::DriveOf(roots, Utf8(s)));
}

Base::SmartPtr<Base::List<Base::String>> CFileSystem::GetDriveRoots() {
    auto list = Base::MakeSmart<Base::List<Base::String>>();
    for (const auto& root : CMountTable::DriveRoots(CMountTable::Read())) list->Add(Base::String::FromUtf8(root));
    return list;
}

Base::SmartPtr<CVolumeInformation> CFileSystem::GetVolumeInformation(const char16_t* root) {
    if (!IsDrivePath(root)) return nullptr;
    std::string path = Utf8(root);
    struct statvfs vfs;
    while (statvfs(path.c_str(), &vfs) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || path == "/") {
            SetLastErrorFromErrno(errno, Base::String(root));
            return nullptr;
        }
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    auto entries = CMountTable::Read();
    std::string label = VolumeLabel(entries, CMountTable::DriveOf(CMountTable::DriveRoots(entries), path));
    std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Base::MakeSmart<CVolumeInformation>(Base::String::FromUtf8(label).c_str(),
                                               static_cast<std::uint64_t>(vfs.f_bavail) * unit,
                                               static_cast<std::uint64_t>(vfs.f_blocks) * unit);
}

} // namespace Platform
