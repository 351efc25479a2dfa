#include "zelviolib/local/records/CTrash.h"

#include "platform/VolumeLocator.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CUniqueFd.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr const char* kInfoExtension = ".trashinfo";
constexpr std::size_t kInfoExtensionLength = 10;
// Room left in a name for the "_<n>" that tells apart entries of the same name.
constexpr std::size_t kMaxNameBytes = NAME_MAX - kInfoExtensionLength - 8;
// Entries of one name the trash can hold before a deletion gives up trashing.
constexpr unsigned kMaxSameNames = 100000;
// The longest deletion date a record of this trash holds.
constexpr std::size_t kMaxDateBytes = 32;

// The device of the nearest folder of `path` that exists (the path itself first).
bool DeviceOfNearestExisting(std::string path, unsigned long long& device) {
    for (;;) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            device = status.st_dev;
            return true;
        }
        if (path == "/" || path.empty())
            return false;
        path = CLocalPath::Parent(path);
    }
}

// True when path is folder or lies inside it (both resolved).
bool Holds(const std::string& folder, const std::string& path) {
    return !folder.empty() && !path.empty() && !Platform::CVolumeLocator::Locate({folder}, path).root.empty();
}

// True when one of the two paths holds the other.
bool OnOneLine(const std::string& a, const std::string& b) { return Holds(a, b) || Holds(b, a); }

// A folder owned by us that is not a link, made with rwx------ when missing.
int EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return EACCES;
    return 0;
}

// Makes every missing folder of the home trash path.
int EnsureFolderPath(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (path != "/")
        if (const int error = EnsureFolderPath(CLocalPath::Parent(path)))
            return error;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

int EnsureTrashFolders(const std::string& trash) {
    if (const int error = EnsurePrivateFolder(trash + "/files"))
        return error;
    return EnsurePrivateFolder(trash + "/info");
}

// Percent-encodes every byte outside the unreserved characters and '/'.
std::string EncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string InfoPath(const std::string& trash, const std::string& name) {
    return trash + "/info/" + name + kInfoExtension;
}

// Creates info/<name>.trashinfo exclusively, which reserves <name> in the trash, and
// holds it in `held` (an exclusive flock, taken before a byte of the record is written)
// until the caller's move has ended, so that no other call takes it for a record left
// without its entry. Only a call looking at the record just made can hold it before
// this one, and that call finds it empty and lets go at once. On a volume without locks
// it is not held, and nobody can take it either. EEXIST when the name is taken.
int ReserveName(const std::string& trash, const std::string& name, const std::string& record, CUniqueFd& held) {
    const std::string infoPath = InfoPath(trash, name);
    CUniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsValid())
        return errno;
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // The hold lives on in a second descriptor of the same open file, so that the
    // writer's close still reports a write the volume failed late.
    CUniqueFd hold(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    int error = hold.IsValid() ? CPosixIo::WriteAll(fd.get(), record.data(), record.size()) : errno;
    if (const int closeError = fd.Close(); closeError != 0 && error == 0)
        error = closeError;
    if (error != 0) {
        ::unlink(infoPath.c_str());
        return error;
    }
    held.Reset(hold.Release());
    return 0;
}

// Removes the reservation `held` made at info/<name>.trashinfo, while that name still
// holds it: what another call (or a trash tool) put under the name since stays.
void Unreserve(const std::string& trash, const std::string& name, int held) {
    const std::string infoPath = InfoPath(trash, name);
    struct stat mine {}, now {};
    if (held >= 0 && ::fstat(held, &mine) == 0 && ::lstat(infoPath.c_str(), &now) == 0 &&
        now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
        ::unlink(infoPath.c_str());
}

// Takes info/<name>.trashinfo when this trash left it for an entry recorded as
// `recordedPrefix` says (its text up to the date) whose move into files/ never came
// about (a process ended between the two steps): a complete record of that very path,
// a file of this user, nothing under files/<name>, and held by no call, whose hold is
// then the caller's (in `held`) until its move has ended. A held record is a move under
// way; an empty or partial record, or one of another path, proves nothing.
bool AdoptLeft(const std::string& trash, const std::string& name, const std::string& recordedPrefix,
               CUniqueFd& held) {
    CUniqueFd fd(::open(InfoPath(trash, name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Looked at once held: a move that ended meanwhile has its entry in files/ by now.
    struct stat entry {};
    if (::lstat((trash + "/files/" + name).c_str(), &entry) == 0 || errno != ENOENT)
        return false;
    std::string text(recordedPrefix.size() + kMaxDateBytes + 1, '\0');
    struct stat status {};
    std::size_t length = 0;
    const bool read = ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                      status.st_nlink == 1 && static_cast<std::size_t>(status.st_size) < text.size() &&
                      CPosixIo::ReadFull(fd.get(), text.data(), text.size(), length) == 0;
    text.resize(read ? length : 0);
    if (text.size() <= recordedPrefix.size() || text.compare(0, recordedPrefix.size(), recordedPrefix) != 0 ||
        text.find('\n', recordedPrefix.size()) != text.size() - 1)
        return false;
    held.Reset(fd.Release());
    return true;
}

} // namespace

CTrash::CTrash(std::string homeTrash) : homeTrash_(std::move(homeTrash)) {}

int CTrash::MoveToTrash(const std::string& path, bool& trashUsable, const std::string& recordedAs) const {
    return MoveToTrash(AT_FDCWD, path, path, trashUsable, recordedAs);
}

int CTrash::MoveToTrash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                        const std::string& recordedAs) const {
    trashUsable = true;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    Platform::VolumePath volume;
    if (!Platform::CVolumeLocator::LocateLocal(path, volume) || volume.device != status.st_dev)
        return EXDEV;
    const std::string entry = volume.below.empty() ? volume.root : CLocalPath::Join(volume.root, volume.below);
    // A folder cannot move into its own tree, and deleting it for good instead would
    // take every trashed file with it; the trash's own parts are not for moving either.
    if (!homeTrash_.empty() && OnOneLine(entry, Platform::CVolumeLocator::Resolve(homeTrash_)))
        return EACCES;
    Target target;
    if (const int error = FindTrash(status.st_dev, volume.root, target)) {
        // A volume out of room has a trash, only a full one.
        trashUsable = error == ENOSPC || error == EDQUOT;
        return error;
    }
    if (OnOneLine(entry, Platform::CVolumeLocator::Resolve(target.folder)))
        return EACCES;
    // The trash must be on the entry's volume, or the move would be a copy.
    struct stat trashStatus {};
    if (::stat((target.folder + "/files").c_str(), &trashStatus) != 0 || trashStatus.st_dev != status.st_dev) {
        trashUsable = false;
        return EXDEV;
    }
    const std::string shown = recordedAs.empty() ? path : recordedAs;
    return Deposit(folder, name, target.relative ? RecordedBelow(volume, recordedAs) : shown,
                   CLocalPath::LastComponent(shown), target);
}

std::string CTrash::RecordedBelow(const Platform::VolumePath& volume, const std::string& recordedAs) {
    if (recordedAs.empty())
        return volume.below;
    // The place recorded may lie in another folder than the entry (a replace across
    // folders): it is located on its own, and must be on the entry's volume.
    Platform::VolumePath recorded;
    if (Platform::CVolumeLocator::LocateLocal(recordedAs, recorded) && recorded.device == volume.device &&
        recorded.root == volume.root)
        return recorded.below;
    return volume.below.empty() ? volume.below
                                : CLocalPath::Join(CLocalPath::Parent("/" + volume.below),
                                                   CLocalPath::LastComponent(recordedAs)).substr(1);
}

int CTrash::FindTrash(unsigned long long device, const std::string& volumeRoot, Target& target) const {
    unsigned long long homeDevice = 0;
    if (!homeTrash_.empty() && homeTrash_.front() == '/' && DeviceOfNearestExisting(homeTrash_, homeDevice) &&
        homeDevice == device) {
        if (const int error = EnsureFolderPath(homeTrash_))
            return error;
        target.folder = homeTrash_;
        target.relative = false;
        return EnsureTrashFolders(homeTrash_);
    }
    const std::string uid = std::to_string(::geteuid());
    const std::string shared = CLocalPath::Join(volumeRoot, ".Trash");
    struct stat status {};
    if (::lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 &&
        EnsurePrivateFolder(shared + "/" + uid) == 0) {
        target.folder = shared + "/" + uid;
    } else {
        target.folder = CLocalPath::Join(volumeRoot, ".Trash-" + uid);
        if (const int error = EnsurePrivateFolder(target.folder))
            return error;
    }
    target.relative = true;
    return EnsureTrashFolders(target.folder);
}

int CTrash::Deposit(int folder, const std::string& entry, const std::string& recorded, const std::string& baseName,
                    const Target& target) {
    const std::string prefix = "[Trash Info]\nPath=" + EncodePath(recorded) + "\nDeletionDate=";
    const std::string record = prefix + DeletionDate() + "\n";
    std::string base = baseName;
    if (base.size() > kMaxNameBytes)
        base.resize(kMaxNameBytes);
    for (unsigned index = 0; index < kMaxSameNames; ++index) {
        const std::string name = index == 0 ? base : base + "_" + std::to_string(index);
        CUniqueFd held; // the record's hold, until the move has ended
        int reserved = ReserveName(target.folder, name, record, held);
        // A record an earlier attempt for this same path left without its entry takes
        // the entry now, so that no record stays behind alone.
        const bool left = reserved == EEXIST && AdoptLeft(target.folder, name, prefix, held);
        if (left)
            reserved = 0;
        if (reserved == EEXIST)
            continue;
        if (reserved != 0)
            return reserved;
        const int moved = CFileMover::Rename(folder, entry, AT_FDCWD, target.folder + "/files/" + name);
        if (moved == 0)
            return 0;
        // A record found left stays as it was found, left without its entry.
        if (!left)
            Unreserve(target.folder, name, held.get());
        if (moved != EEXIST)
            return moved;
    }
    return EEXIST;
}

} // namespace ZelvioLib
