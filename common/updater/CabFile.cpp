#include "updater/CabFile.h"

#include "base/String.h"
#include "updater/CabMemberName.h"
#include "updater/CabReader.h"
#include "updater/UpdaterLog.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <set>
#include <cstdint>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace Updater {
namespace {

using Components = std::vector<std::string>;

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewProgramMode = 0755;
constexpr mode_t kNewFolderMode = 0755;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// One member on its way into the folder.
struct Entry {
    const CCabReader::Member* member = nullptr;
    Components parent; // its folder, below the program folder
    std::string name;
    bool existed = false;
    struct stat old {};
    std::string temp;  // the staged file beside the target
    std::string backup; // the replaced file's name while the install runs
    bool backedUp = false;
    bool installed = false;
};

// A name of the installer's own beside the members, of a fixed length whatever the
// member's: OwnPrefix, 12 random hex digits and suffix. No member can have it.
std::string OwnName(const char* suffix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[64];
    std::snprintf(text, sizeof text, "%s%012llx%s", CCabMemberName::OwnPrefix,
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull), suffix);
    return text;
}

// Where a replaced file waits until the install is whole.
constexpr const char* kBackupSuffix = ".old";

std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == ' ')) folder.pop_back();
    return folder;
}

// The folder below root; with created non-null, missing levels are made and noted.
Fd OpenFolder(int root, const Components& parts, std::vector<Components>* created) {
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    Components path;
    for (const auto& part : parts) {
        path.push_back(part);
        int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && created) {
            if (::mkdirat(current.get(), part.c_str(), kNewFolderMode) != 0) return Fd();
            created->push_back(path);
            fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Whatever the umask: everyone may run the programs inside.
            if (fd >= 0 && ::fchmod(fd, kNewFolderMode) != 0) {
                ::close(fd);
                return Fd();
            }
        }
        if (fd < 0) return Fd();
        current = Fd(fd);
    }
    return current;
}

// Checks where the member would go without touching anything: every existing level
// of its folder is a real folder, and its target is absent or a regular file.
bool Plan(int root, Entry& entry) {
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const auto& part : entry.parent) {
        struct stat st {};
        if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT; // the rest is made when it is unpacked
        if (!S_ISDIR(st.st_mode)) return false;
        current = Fd(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.valid()) return false;
    }
    if (::fstatat(current.get(), entry.name.c_str(), &entry.old, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    entry.existed = true;
    return S_ISREG(entry.old.st_mode);
}

bool PlanAll(int root, const std::vector<CCabReader::Member>& members, std::vector<Entry>& entries) {
    std::set<std::string> names;
    for (const auto& member : members) {
        Components parts;
        std::string name;
        if (!CCabMemberName::Decode(member.name, member.utf8Name, name) || !CCabMemberName::Split(name, parts)) {
            CUpdaterLog::Write("Refused cabinet member name: " + member.name);
            return false;
        }
        if (!names.insert(CCabMemberName::Join(parts)).second) {
            CUpdaterLog::Write("Cabinet member given twice: " + member.name);
            return false;
        }
        Entry entry;
        entry.member = &member;
        entry.name = parts.back();
        parts.pop_back();
        entry.parent = parts;
        if (!Plan(root, entry)) {
            CUpdaterLog::Write("Cabinet member cannot replace its target: " + member.name);
            return false;
        }
        entries.push_back(std::move(entry));
    }
    // A member may not need a folder where another member is a file.
    for (const auto& entry : entries) {
        Components prefix;
        for (const auto& part : entry.parent) {
            prefix.push_back(part);
            if (names.count(CCabMemberName::Join(prefix))) return false;
        }
    }
    return true;
}

Fd CreateTemporary(int folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string text = OwnName("");
        int fd = ::openat(folder, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = text;
            return Fd(fd);
        }
        if (errno != EEXIST) break;
    }
    return Fd();
}

// The new file's attributes: the replaced file's owner and mode, or 0755 for a
// member marked executable and 0644 for any other; the member's date.
bool SetAttributes(int fd, const Entry& entry) {
    if (entry.existed) {
        // Owner first: a change of owner clears set-id bits that chmod then restores.
        if (::geteuid() == 0) [[maybe_unused]] int ignored = ::fchown(fd, entry.old.st_uid, entry.old.st_gid);
        if (::fchmod(fd, entry.old.st_mode & 07777) != 0) return false;
    } else if (::fchmod(fd, entry.member->executable ? kNewProgramMode : kNewFileMode) != 0) {
        return false;
    }
    if (entry.member->modified != -1) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {entry.member->modified, 0}};
        ::futimens(fd, times);
    }
    return true;
}

bool Stage(int root, CCabReader& reader, Entry& entry, std::vector<Components>& created) {
    Fd folder = OpenFolder(root, entry.parent, &created);
    if (!folder.valid()) return false;
    Fd file = CreateTemporary(folder.get(), entry.temp);
    if (!file.valid()) return false;
    struct stat st {};
    return reader.Extract(*entry.member, file.get()) && ::fstat(file.get(), &st) == 0 &&
           st.st_size == static_cast<off_t>(entry.member->length) && SetAttributes(file.get(), entry) &&
           ::fsync(file.get()) == 0;
}

bool Swap(int root, Entry& entry) {
    Fd folder = OpenFolder(root, entry.parent, nullptr);
    if (!folder.valid()) return false;
    if (entry.existed) {
        for (int attempt = 0; attempt < 100 && !entry.backedUp; ++attempt) {
            entry.backup = OwnName(kBackupSuffix);
            if (::renameat2(folder.get(), entry.name.c_str(), folder.get(), entry.backup.c_str(), RENAME_NOREPLACE) == 0)
                entry.backedUp = true;
            else if (errno != EEXIST)
                return false;
        }
        if (!entry.backedUp) return false;
    }
    if (::renameat2(folder.get(), entry.temp.c_str(), folder.get(), entry.name.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    entry.installed = true;
    ::fsync(folder.get());
    return true;
}

void Undo(int root, std::vector<Entry>& entries, const std::vector<Components>& created) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        Fd folder = OpenFolder(root, it->parent, nullptr);
        if (!folder.valid()) continue;
        const char* name = it->name.c_str();
        if (it->backedUp) {
            if (::renameat(folder.get(), it->backup.c_str(), folder.get(), name) != 0)
                CUpdaterLog::Write("Could not restore " + it->name);
        } else if (it->installed) {
            ::unlinkat(folder.get(), name, 0);
        }
        if (!it->temp.empty() && !it->installed) ::unlinkat(folder.get(), it->temp.c_str(), 0);
        ::fsync(folder.get());
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        Components parent = *it;
        std::string last = parent.back();
        parent.pop_back();
        Fd folder = OpenFolder(root, parent, nullptr);
        if (folder.valid()) ::unlinkat(folder.get(), last.c_str(), AT_REMOVEDIR);
    }
}

void DeleteBackups(int root, const std::vector<Entry>& entries) {
    for (const auto& entry : entries) {
        if (!entry.backedUp) continue;
        Fd folder = OpenFolder(root, entry.parent, nullptr);
        if (folder.valid()) ::unlinkat(folder.get(), entry.backup.c_str(), 0);
    }
}

// Whether the folder's volume holds every member at once (the replaced files stay
// as backups until the end), each rounded up to whole blocks.
bool HasRoom(int root, const std::vector<Entry>& entries) {
    struct statvfs volume {};
    if (::fstatvfs(root, &volume) != 0) return true; // the writes will tell
    const std::uint64_t block = volume.f_frsize ? volume.f_frsize : 4096;
    std::uint64_t needed = 0;
    for (const auto& entry : entries) needed += (entry.member->length + block - 1) / block * block + block;
    const std::uint64_t free = std::uint64_t(volume.f_bavail) * block;
    if (needed <= free) return true;
    CUpdaterLog::Write("Not enough free space to install the update: " + std::to_string(needed) + " bytes needed, " +
        std::to_string(free) + " free");
    return false;
}

// A staged file's name: OwnPrefix and 12 lowercase hex digits, nothing more.
bool IsStagedName(const char* name) {
    const std::size_t prefix = std::strlen(CCabMemberName::OwnPrefix);
    if (std::strncmp(name, CCabMemberName::OwnPrefix, prefix) != 0 || std::strlen(name) != prefix + 12) return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
    return true;
}

// Staged files below the open folder fd (which this takes), depth levels deep at most.
int RemoveStagedBelow(int fd, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.emplace_back(name);
        } else if (S_ISREG(st.st_mode) && IsStagedName(name) && ::unlinkat(fd, name, 0) == 0) {
            ++removed;
        }
    }
    for (const auto& name : folders) {
        const int child = depth > 0 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (child >= 0) removed += RemoveStagedBelow(child, depth - 1);
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int CCabFile::RemoveStagedFiles(const std::string& folderArgument) {
    const std::string folder = Trimmed(folderArgument);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int removed = RemoveStagedBelow(fd, 64);
    if (removed > 0) CUpdaterLog::Write("Removed " + std::to_string(removed) + " files an earlier run left staged");
    return removed;
}

bool CCabFile::Extract(const std::string& folderArgument, int cabinetFd, Platform::IProgress* progress,
                       Platform::ICanceled* cancel) {
    std::string folder = Trimmed(folderArgument);
    if (folder.empty() || folder[0] != '/') return false;
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    CCabReader reader(cabinetFd);
    if (!reader.IsOpen()) {
        CUpdaterLog::Write("Not a cabinet that can be unpacked");
        return false;
    }
    std::vector<Entry> entries;
    if (!PlanAll(root.get(), reader.Members(), entries) || !HasRoom(root.get(), entries)) return false;
    if (progress) progress->Begin(static_cast<int>(entries.size()));

    std::vector<Components> created;
    bool ok = true;
    const auto canceled = [&] {
        if (!cancel || !cancel->IsCanceled()) return false;
        CUpdaterLog::Write("The installation was cancelled; the folder is put back as it was");
        return true;
    };
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        if (progress) progress->SetPosition(static_cast<int>(i + 1));
        if (canceled()) {
            ok = false;
            break;
        }
        ok = Stage(root.get(), reader, entries[i], created);
        if (!ok) CUpdaterLog::Write("Could not unpack " + entries[i].member->name);
    }
    // The last moment to stop: the swap runs to its end.
    ok = ok && !canceled();
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        ok = Swap(root.get(), entries[i]);
        if (!ok) CUpdaterLog::Write("Could not put " + entries[i].member->name + " in place");
    }
    if (!ok) {
        Undo(root.get(), entries, created);
        return false;
    }
    DeleteBackups(root.get(), entries);
    return true;
}

} // namespace Updater
