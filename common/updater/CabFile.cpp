#include "updater/CabFile.h"

#include "base/String.h"
#include "updater/AsFolderOwner.h"
#include "updater/CabMemberName.h"
#include "updater/CabReader.h"
#include "updater/InstallJournal.h"
#include "updater/UniqueFd.h"
#include "updater/UpdaterLog.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <functional>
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


// One member on its way into the folder: where it goes, its staged file beside the
// target and, when a file stands there, the backup name that file moves to.
struct Entry {
    const CCabReader::Member* member = nullptr;
    CInstallJournal::File file;
    struct stat old {};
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

// Makes the folder name in parent, notes it in created and opens it. Run as root in
// a folder another user owns, this runs as that user (CAsFolderOwner), so the folder
// is theirs from the start and nothing of root's renamed in at its name in between is
// opened up.
CUniqueFd MakeFolder(int parent, const std::string& name, std::vector<Components>* created,
                     const Components& path) {
    if (::mkdirat(parent, name.c_str(), kNewFolderMode) != 0) return CUniqueFd();
    created->push_back(path);
    CUniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Whatever the umask: everyone may run the programs inside.
    if (!folder.IsValid() || ::fchmod(folder.Get(), kNewFolderMode) != 0) return CUniqueFd();
    return folder;
}

// The folder below root; with created non-null, missing levels are recorded in the
// installation's record, made and noted.
CUniqueFd OpenFolder(int root, const Components& parts, std::vector<Components>* created) {
    CUniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    Components path;
    for (const auto& part : parts) {
        path.push_back(part);
        CUniqueFd next(::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsValid() && errno == ENOENT && created) {
            if (!CInstallJournal::AddFolder(root, path)) return CUniqueFd();
            next = MakeFolder(current.Get(), part, created, path);
        }
        if (!next.IsValid()) return CUniqueFd();
        current = std::move(next);
    }
    return current;
}

// Checks where the member would go without touching anything: every existing level
// of its folder is a real folder, and its target is absent or a regular file.
bool Plan(int root, Entry& entry) {
    CUniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const auto& part : entry.file.parent) {
        struct stat st {};
        if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT; // the rest is made when it is unpacked
        if (!S_ISDIR(st.st_mode)) return false;
        current = CUniqueFd(::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.IsValid()) return false;
    }
    if (::fstatat(current.Get(), entry.file.name.c_str(), &entry.old, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    entry.file.existed = true;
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
        entry.file.name = parts.back();
        parts.pop_back();
        entry.file.parent = parts;
        if (!Plan(root, entry)) {
            CUpdaterLog::Write("Cabinet member cannot replace its target: " + member.name);
            return false;
        }
        entries.push_back(std::move(entry));
    }
    // A member may not need a folder where another member is a file.
    for (const auto& entry : entries) {
        Components prefix;
        for (const auto& part : entry.file.parent) {
            prefix.push_back(part);
            if (names.count(CCabMemberName::Join(prefix))) return false;
        }
    }
    return true;
}

CUniqueFd CreateTemporary(int folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string text = OwnName("");
        int fd = ::openat(folder, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = text;
            return CUniqueFd(fd);
        }
        if (errno != EEXIST) break;
    }
    return CUniqueFd();
}

// Whether the replaced file may lend the new one its owner and mode: a regular file
// with no other name, of the user the new file is made for (the folder's owner when
// run as root, else this process's user). A hard link to someone else's file, or a
// file of another user's, says nothing about what the new file should be.
bool IsModel(int root, const Entry& entry, bool& rootsFolder) {
    struct stat folder {};
    if (::fstat(root, &folder) != 0) return false;
    rootsFolder = folder.st_uid == 0;
    const uid_t owner = ::geteuid() == 0 ? folder.st_uid : ::geteuid();
    const struct stat& old = entry.old;
    return entry.file.existed && S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == owner;
}

// The new file's attributes: the replaced file's owner and mode when it is a model
// (IsModel), else 0755 for a member marked executable and 0644 for any other; never a
// set-id bit in a folder root does not own when run as root; the member's date. (The
// file was made by the folder's owner: CAsFolderOwner.)
bool SetAttributes(int root, int fd, const Entry& entry) {
    bool rootsFolder = false;
    const bool model = IsModel(root, entry, rootsFolder);
    mode_t mode = model ? entry.old.st_mode & 07777 : entry.member->executable ? kNewProgramMode : kNewFileMode;
    if (::geteuid() == 0 && !rootsFolder) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    // Owner first: a change of owner clears set-id bits that chmod then restores.
    if (model && ::geteuid() == 0) [[maybe_unused]] int ignored = ::fchown(fd, entry.old.st_uid, entry.old.st_gid);
    if (::fchmod(fd, mode) != 0) return false;
    if (entry.member->modified != -1) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {entry.member->modified, 0}};
        ::futimens(fd, times);
    }
    return true;
}

bool Stage(int root, CCabReader& reader, Entry& entry, std::vector<Components>& created) {
    CUniqueFd folder = OpenFolder(root, entry.file.parent, &created);
    if (!folder.IsValid()) return false;
    CUniqueFd file = CreateTemporary(folder.Get(), entry.file.temp);
    if (!file.IsValid()) return false;
    struct stat st {};
    if (!reader.Extract(*entry.member, file.Get()) || ::fstat(file.Get(), &st) != 0 ||
        st.st_size != static_cast<off_t>(entry.member->length))
        return false;
    entry.file.device = st.st_dev;
    entry.file.inode = st.st_ino;
    return SetAttributes(root, file.Get(), entry) && ::fsync(file.Get()) == 0;
}

// A backup name for each file that is replaced, free now; no other run makes such
// names while this one holds the folder's lock.
bool ChooseBackups(int root, std::vector<Entry>& entries) {
    for (auto& entry : entries) {
        if (!entry.file.existed) continue;
        CUniqueFd folder = OpenFolder(root, entry.file.parent, nullptr);
        if (!folder.IsValid()) return false;
        for (int attempt = 0; attempt < 100 && entry.file.backup.empty(); ++attempt) {
            const std::string name = OwnName(kBackupSuffix);
            struct stat st {};
            if (::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                entry.file.backup = name;
        }
        if (entry.file.backup.empty()) return false;
    }
    return true;
}

CInstallJournal::Contents Recorded(const std::vector<Entry>& entries, const std::vector<Components>& created,
                                   CInstallJournal::Versions versions) {
    CInstallJournal::Contents contents;
    contents.createdFolders = created;
    contents.versions = versions;
    for (const auto& entry : entries) contents.files.push_back(entry.file);
    return contents;
}

bool Swap(int root, const Entry& entry) {
    const CInstallJournal::File& file = entry.file;
    CUniqueFd folder = OpenFolder(root, file.parent, nullptr);
    if (!folder.IsValid()) return false;
    if (file.existed &&
        ::renameat2(folder.Get(), file.name.c_str(), folder.Get(), file.backup.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    if (::renameat2(folder.Get(), file.temp.c_str(), folder.Get(), file.name.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    ::fsync(folder.Get());
    return true;
}

// The folders an installation made, deepest first, each when empty.
void RemoveCreatedFolders(int root, const std::vector<Components>& created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        Components parent = *it;
        std::string last = parent.back();
        parent.pop_back();
        CUniqueFd folder = OpenFolder(root, parent, nullptr);
        if (folder.IsValid()) ::unlinkat(folder.Get(), last.c_str(), AT_REMOVEDIR);
    }
}

// Puts the folder back as it was before the installation, from what the files are
// now, so that it serves a run that failed as well as one that was killed at any
// step (and a clean-up that was killed itself): each backup goes back to its name
// (over the new file, if that is in place already), a new file where none stood goes
// when it is still the staged file, staged files go, and then the folders the
// installation made, when empty.
void RollBack(int root, const CInstallJournal::Contents& contents) {
    for (auto it = contents.files.rbegin(); it != contents.files.rend(); ++it) {
        CUniqueFd folder = OpenFolder(root, it->parent, nullptr);
        if (!folder.IsValid()) continue;
        const char* name = it->name.c_str();
        struct stat st {};
        if (it->existed) {
            if (!it->backup.empty() && ::renameat(folder.Get(), it->backup.c_str(), folder.Get(), name) != 0 &&
                errno != ENOENT) {
                Components path = it->parent;
                path.push_back(it->name);
                CUpdaterLog::Write("Could not restore " + CCabMemberName::Join(path));
            }
        } else if (it->inode != 0 && ::fstatat(folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(st.st_mode) && st.st_dev == it->device && st.st_ino == it->inode) {
            ::unlinkat(folder.Get(), name, 0);
        }
        if (!it->temp.empty() && ::fstatat(folder.Get(), it->temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(folder.Get(), it->temp.c_str(), 0);
        ::fsync(folder.Get());
    }
    RemoveCreatedFolders(root, contents.createdFolders);
}

void DeleteBackups(int root, const CInstallJournal::Contents& contents) {
    for (const auto& file : contents.files) {
        if (!file.existed || file.backup.empty()) continue;
        CUniqueFd folder = OpenFolder(root, file.parent, nullptr);
        if (folder.IsValid()) ::unlinkat(folder.Get(), file.backup.c_str(), 0);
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
bool IsStagedName(const char* name) { return CCabMemberName::IsOwnName(name, ""); }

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

// Staged files anywhere below the folder; how many were removed.
int RemoveStagedFiles(int root, const std::string& folder) {
    // A description of its own: a listing moves the offset it reads from.
    const int fd = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int removed = fd >= 0 ? RemoveStagedBelow(fd, 64) : 0;
    if (removed > 0) CUpdaterLog::Write("Removed " + std::to_string(removed) + " files an earlier run left staged in " +
                                        folder);
    return removed;
}

// Finishes or undoes what the record of a run that ended tells; the version the
// folder holds afterwards when the record tells it, else 0.
std::uint32_t FinishRecorded(int root, const std::string& folder) {
    CInstallJournal::Contents contents;
    switch (CInstallJournal::Read(root, contents)) {
    case CInstallJournal::ReadResult::None: return 0;
    case CInstallJournal::ReadResult::Odd:
        CUpdaterLog::Write(std::string("The record of an earlier installation in ") + folder +
                           " is not one the Updater wrote; it is set aside as " + CInstallJournal::FileName + ".odd");
        CInstallJournal::SetAside(root);
        return 0;
    case CInstallJournal::ReadResult::Incomplete:
        CUpdaterLog::Write("An earlier installation in " + folder + " ended before it moved any file; "
                           "what it staged and the folders it made are removed");
        RemoveStagedFiles(root, folder);
        RemoveCreatedFolders(root, contents.createdFolders);
        CInstallJournal::Remove(root);
        return contents.versions.from;
    case CInstallJournal::ReadResult::Whole: break;
    }
    if (contents.swapped) {
        CUpdaterLog::Write("An earlier installation in " + folder + " ended after its files were in place; "
                           "its backups are removed");
        DeleteBackups(root, contents);
    } else {
        CUpdaterLog::Write("An earlier installation in " + folder + " ended in the middle of replacing files; "
                           "the replaced files are put back");
        RollBack(root, contents);
    }
    CInstallJournal::Remove(root);
    return contents.swapped ? contents.versions.to : contents.versions.from;
}

// Whether this thread acts in the folder with its owner's rights (CAsFolderOwner);
// logged when it cannot.
bool IsActingAsOwner(const CAsFolderOwner& owner, const std::string& folder) {
    if (owner.IsReady()) return true;
    CUpdaterLog::Write("The Updater cannot act in " + folder + " with its owner's rights; nothing is changed there");
    return false;
}

} // namespace

std::uint32_t CCabFile::Recover(int root, const std::string& folder) {
    const CAsFolderOwner owner(root);
    if (!IsActingAsOwner(owner, folder)) return 0;
    const std::uint32_t version = FinishRecorded(root, folder);
    RemoveStagedFiles(root, folder);
    return version;
}

namespace {

// Unpacks every member beside its target, noting the folders made; false when one
// fails or cancel says so.
bool StageAll(int root, CCabReader& reader, std::vector<Entry>& entries, std::vector<Components>& created,
              Platform::IProgress* progress, const std::function<bool()>& canceled) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (progress) progress->SetPosition(static_cast<int>(i + 1));
        if (canceled()) return false;
        if (!Stage(root, reader, entries[i], created)) {
            CUpdaterLog::Write("Could not unpack " + entries[i].member->name);
            return false;
        }
    }
    return true;
}

// Moves the old files aside and the new ones in place, recorded first so that a run
// killed in its middle is undone by the next one.
bool SwapAll(int root, std::vector<Entry>& entries, const std::vector<Components>& created,
             CInstallJournal::Versions versions, const std::string& folder) {
    if (!ChooseBackups(root, entries) || !CInstallJournal::AddFiles(root, Recorded(entries, created, versions))) {
        CUpdaterLog::Write("Could not record the installation in " + folder);
        return false;
    }
    for (const auto& entry : entries) {
        if (!Swap(root, entry)) {
            CUpdaterLog::Write("Could not put " + entry.member->name + " in place");
            return false;
        }
    }
    if (CInstallJournal::MarkSwapped(root)) return true;
    CUpdaterLog::Write("Could not record the finished installation in " + folder);
    return false;
}

} // namespace

bool CCabFile::Extract(int root, const std::string& folder, int cabinetFd, Platform::IProgress* progress,
                       Platform::ICanceled* cancel, CInstallJournal::Versions versions) {
    if (root < 0 || folder.empty() || folder[0] != '/') return false;
    const CAsFolderOwner owner(root);
    if (!IsActingAsOwner(owner, folder)) return false;
    CCabReader reader(cabinetFd);
    if (!reader.IsOpen()) {
        CUpdaterLog::Write("Not a cabinet that can be unpacked");
        return false;
    }
    std::vector<Entry> entries;
    if (!PlanAll(root, reader.Members(), entries) || !HasRoom(root, entries)) return false;
    if (progress) progress->Begin(static_cast<int>(entries.size()));
    // Recorded from before the first file is staged, so that the next run removes
    // what a run killed at any point made.
    if (!CInstallJournal::Begin(root, versions)) {
        CUpdaterLog::Write("Could not record the installation in " + folder + ": " + std::strerror(errno));
        return false;
    }
    const auto canceled = [&] {
        if (!cancel || !cancel->IsCanceled()) return false;
        CUpdaterLog::Write("The installation was cancelled; the folder is put back as it was");
        return true;
    };
    std::vector<Components> created;
    // Cancel is asked a last time before the swap, which then runs to its end.
    bool ok = StageAll(root, reader, entries, created, progress, canceled) && !canceled();
    ok = ok && SwapAll(root, entries, created, versions, folder);
    const CInstallJournal::Contents contents = Recorded(entries, created, versions);
    if (!ok) {
        RollBack(root, contents);
    } else {
        DeleteBackups(root, contents);
    }
    CInstallJournal::Remove(root);
    return ok;
}

} // namespace Updater
