#include "zelviolib/local/records/CTrash.h"

#include "platform/LastError.h"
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
#include <sys/sysmacros.h>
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

// What a rename needs of two folders: the same device and the same mount (where the
// kernel tells the mount).
struct Reach {
    unsigned long long device = 0;
    unsigned long long mount = 0;
    bool mountKnown = false;
};

bool ReadReach(int folder, const char* name, int flags, Reach& reach) {
    struct statx status {};
    if (::statx(folder, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &status) != 0)
        return false;
    reach.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    reach.mountKnown = (status.stx_mask & STATX_MNT_ID) != 0;
    reach.mount = status.stx_mnt_id;
    return true;
}

bool SameReach(const Reach& a, const Reach& b) {
    return a.device == b.device && (!a.mountKnown || !b.mountKnown || a.mount == b.mount);
}

// The reach of the nearest folder of `path` that exists (the path itself first).
bool NearestReach(std::string path, Reach& reach) {
    for (;;) {
        if (ReadReach(AT_FDCWD, path.c_str(), 0, reach))
            return true;
        if (path == "/" || path.empty())
            return false;
        path = CLocalPath::Parent(path);
    }
}

// The highest folder of `folder` (absolute, resolved) that lies where `reach` says:
// the top of its region of the file system, which a rename from it reaches.
std::string TopOfRegion(std::string folder, const Reach& reach) {
    while (folder != "/") {
        const std::string parent = CLocalPath::Parent(folder);
        Reach above;
        if (!ReadReach(AT_FDCWD, parent.c_str(), 0, above) || !SameReach(above, reach))
            break;
        folder = parent;
    }
    return folder;
}

// Whether the folder `outer` is `path` (absolute) or one of the folders above it, told
// by identity, so that a folder reached through another mount of it is known too.
bool IsOrHolds(const struct stat& outer, std::string path) {
    if (!S_ISDIR(outer.st_mode) || path.empty() || path.front() != '/')
        return false;
    for (;;) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && status.st_dev == outer.st_dev && status.st_ino == outer.st_ino)
            return true;
        if (path == "/")
            return false;
        path = CLocalPath::Parent(path);
    }
}

// Whether the entry (its status, at the resolved `path`) holds the trash folder at
// `trash` or lies inside it: a folder cannot move into its own tree, and deleting it for
// good instead would take every trashed file with it; the trash's own parts are not for
// moving either.
bool OnOneLine(const struct stat& entry, const std::string& path, const std::string& trash) {
    struct stat status {};
    return !trash.empty() &&
           (IsOrHolds(entry, trash) || (::stat(trash.c_str(), &status) == 0 &&
                                        IsOrHolds(status, CLocalPath::Parent(path))));
}

// Opens the folder `name` of `parent` (made with rwx------ when missing) as a folder of
// this user, never through a link: EEXIST when the name holds anything else (a link, a
// file, another user's folder); else 0 or the errno of a folder that cannot be made.
int OpenPrivateFolder(int parent, const char* name, CUniqueFd& out) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return errno;
    CUniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid())
        return errno == ELOOP || errno == ENOTDIR ? EEXIST : errno;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return errno;
    if (status.st_uid != ::geteuid())
        return EEXIST;
    out.Reset(fd.Release());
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

std::string InfoName(const std::string& name) { return name + kInfoExtension; }

// Creates info/<name>.trashinfo exclusively, which reserves <name> in the trash, and
// holds it in `held` (an exclusive flock, taken before a byte of the record is written)
// until the caller's move has ended, so that no other call takes it for a record left
// without its entry. Only a call looking at the record just made can hold it before
// this one, and that call finds it empty and lets go at once. On a volume without locks
// it is not held, and nobody can take it either. EEXIST when the name is taken.
int ReserveName(int info, const std::string& name, const std::string& record, CUniqueFd& held) {
    const std::string infoName = InfoName(name);
    CUniqueFd fd(::openat(info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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
        ::unlinkat(info, infoName.c_str(), 0);
        return error;
    }
    held.Reset(hold.Release());
    return 0;
}

// Removes the reservation `held` made at info/<name>.trashinfo, while that name still
// holds it: what another call (or a trash tool) put under the name since stays.
void Unreserve(int info, const std::string& name, int held) {
    const std::string infoName = InfoName(name);
    struct stat mine {}, now {};
    if (held >= 0 && ::fstat(held, &mine) == 0 && ::fstatat(info, infoName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
        ::unlinkat(info, infoName.c_str(), 0);
}

// Takes info/<name>.trashinfo when this trash left it for an entry recorded as
// `recordedPrefix` says (its text up to the date) whose move into files/ never came
// about (a process ended between the two steps): a complete record of that very path,
// a file of this user, nothing under files/<name>, and held by no call, whose hold is
// then the caller's (in `held`) until its move has ended. A held record is a move under
// way; an empty or partial record, or one of another path, proves nothing.
bool AdoptLeft(int info, int files, const std::string& name, const std::string& recordedPrefix, CUniqueFd& held) {
    CUniqueFd fd(::openat(info, InfoName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Looked at once held: a move that ended meanwhile has its entry in files/ by now.
    struct stat entry {};
    if (::fstatat(files, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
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

// What a place answers where it does not take the entry and the next is to be tried.
constexpr int kPassedOver = -1;
// A top that is not on the entry's device and mount: no place of the entry's.
constexpr int kNotHere = -2;

bool OutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// An entry to be trashed, as the places see it.
struct Entry {
    int folder = AT_FDCWD;  // the open folder that holds it
    std::string name;       // its name there
    std::string path;       // its path, resolved
    std::string shown;      // the path a home trash records: recordedAs or the path given
    std::string recordedAs; // as MoveToTrash takes it
    std::string* deposited = nullptr; // receives where the entry now lies in the trash
    struct stat status {};
    Reach reach; // of the folder that holds it
};

// A trash folder opened for a move, with files/ and info/ inside.
struct Target {
    std::string folder;
    CUniqueFd files;
    CUniqueFd info;
};

// What the places said that did not take the entry.
struct Tally {
    bool refused = false; // a trash of its file system that a rename does not reach, or a stranger's
    int full = 0;         // ENOSPC or EDQUOT of a trash out of room
    int unmade = 0;       // why a trash could not be made
};

int OpenParts(int trash, const std::string& folder, Target& target) {
    target.folder = folder;
    if (const int error = OpenPrivateFolder(trash, "files", target.files))
        return error;
    return OpenPrivateFolder(trash, "info", target.info);
}

// Opens (making what is missing) the trash of the top `top`, when top lies where
// `reach` says: kNotHere when it does not; EEXIST when a stranger's entry holds the
// place of $topdir/.Trash-$uid.
int OpenVolumeTrash(const std::string& top, const Reach& reach, Target& target) {
    CUniqueFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Reach here;
    if (!topFd.IsValid() || !ReadReach(topFd.get(), "", AT_EMPTY_PATH, here))
        return errno;
    if (!SameReach(here, reach))
        return kNotHere;
    const std::string uid = std::to_string(::geteuid());
    CUniqueFd shared(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    CUniqueFd trash;
    if (shared.IsValid() && ::fstat(shared.get(), &status) == 0 && (status.st_mode & S_ISVTX) != 0 &&
        OpenPrivateFolder(shared.get(), uid.c_str(), trash) == 0)
        return OpenParts(trash.get(), CLocalPath::Join(top, ".Trash/" + uid), target);
    const std::string own = ".Trash-" + uid;
    if (const int error = OpenPrivateFolder(topFd.get(), own.c_str(), trash))
        return error;
    return OpenParts(trash.get(), CLocalPath::Join(top, own), target);
}

// The path below `top` that a trash there records: the entry's own, or that of
// recordedAs when given.
std::string RecordedBelow(const Entry& entry, const std::string& top) {
    const std::string below = Platform::CVolumeLocator::Locate({top}, entry.path).below;
    if (entry.recordedAs.empty())
        return below;
    // The place recorded may lie in another folder than the entry (a replace across
    // folders): it is located on its own, and must lie below the same top.
    Platform::VolumePath recorded;
    if (Platform::CVolumeLocator::LocateLocal(entry.recordedAs, recorded) && recorded.device == entry.status.st_dev) {
        const std::string full =
            recorded.below.empty() ? recorded.root : CLocalPath::Join(recorded.root, recorded.below);
        const Platform::VolumePath under = Platform::CVolumeLocator::Locate({top}, full);
        if (!under.root.empty() && !under.below.empty())
            return under.below;
    }
    return below.empty() ? below
                         : CLocalPath::Join(CLocalPath::Parent("/" + below),
                                            CLocalPath::LastComponent(entry.recordedAs))
                               .substr(1);
}

// Moves the entry into the trash as `baseName` (or a free variant of it), with
// `recorded` as its original path.
int Deposit(const Entry& entry, const std::string& recorded, const std::string& baseName, const Target& target) {
    const std::string prefix = "[Trash Info]\nPath=" + EncodePath(recorded) + "\nDeletionDate=";
    const std::string record = prefix + DeletionDate() + "\n";
    std::string base = baseName;
    if (base.size() > kMaxNameBytes)
        base.resize(kMaxNameBytes);
    for (unsigned index = 0; index < kMaxSameNames; ++index) {
        const std::string name = index == 0 ? base : base + "_" + std::to_string(index);
        CUniqueFd held; // the record's hold, until the move has ended
        int reserved = ReserveName(target.info.get(), name, record, held);
        // A record an earlier attempt for this same path left without its entry takes
        // the entry now, so that no record stays behind alone.
        const bool left = reserved == EEXIST && AdoptLeft(target.info.get(), target.files.get(), name, prefix, held);
        if (left)
            reserved = 0;
        if (reserved == EEXIST)
            continue;
        if (reserved != 0)
            return reserved;
        const int moved = CFileMover::Rename(entry.folder, entry.name, target.files.get(), name);
        if (moved == 0) {
            if (entry.deposited != nullptr)
                *entry.deposited = CLocalPath::Join(CLocalPath::Join(target.folder, "files"), name);
            return 0;
        }
        // A record found left stays as it was found, left without its entry.
        if (!left)
            Unreserve(target.info.get(), name, held.get());
        if (moved != EEXIST)
            return moved;
    }
    return EEXIST;
}

// Tries the home trash `homeTrash` for the entry: 0 when it took it, kPassedOver when
// it is not on the entry's file system or no rename from the entry's folder reaches
// it, else the error that ends the deletion's attempt (trashUsable as MoveToTrash says).
int TryHomeTrash(const std::string& homeTrash, const Entry& entry, Tally& tally, bool& trashUsable) {
    Reach home;
    if (homeTrash.empty() || homeTrash.front() != '/' || !NearestReach(homeTrash, home) ||
        home.device != entry.reach.device)
        return kPassedOver;
    // A trash of the entry's file system: passed over from here on, it refused.
    tally.refused = true;
    if (!SameReach(home, entry.reach))
        return kPassedOver;
    Target target;
    int error = EnsureFolderPath(homeTrash);
    CUniqueFd trash(error == 0 ? ::open(homeTrash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (error == 0)
        error = trash.IsValid() ? OpenParts(trash.get(), homeTrash, target) : errno;
    if (error != 0) {
        // A volume out of room has a trash, only a full one.
        trashUsable = OutOfRoom(error);
        return error;
    }
    Reach reached;
    if (!ReadReach(trash.get(), "", AT_EMPTY_PATH, reached) || !SameReach(reached, entry.reach))
        return kPassedOver; // a link or a mount on the way leads elsewhere
    error = Deposit(entry, entry.shown, CLocalPath::LastComponent(entry.shown), target);
    return error == EXDEV ? kPassedOver : error;
}

// Tries the trash at the top `top` for the entry: 0 when it took it, kPassedOver when
// it did not (tally says why), else the move's own error.
int TryVolumeTrash(const Entry& entry, const std::string& top, Tally& tally) {
    Target target;
    const int unmade = OpenVolumeTrash(top, entry.reach, target);
    if (unmade == kNotHere)
        return kPassedOver;
    if (unmade != 0) {
        if (unmade == EEXIST)
            tally.refused = true;
        else if (OutOfRoom(unmade))
            tally.full = unmade;
        else
            tally.unmade = unmade;
        return kPassedOver;
    }
    if (OnOneLine(entry.status, entry.path, target.folder))
        return EACCES;
    const int error = Deposit(entry, RecordedBelow(entry, top), CLocalPath::LastComponent(entry.shown), target);
    if (error == EXDEV)
        tally.refused = true;
    else if (OutOfRoom(error))
        tally.full = error;
    else
        return error;
    return kPassedOver;
}

} // namespace

CTrash::CTrash(std::string homeTrash) : homeTrash_(std::move(homeTrash)) {}

int CTrash::MoveToTrash(const std::string& path, bool& trashUsable, const std::string& recordedAs) const {
    return MoveToTrash(AT_FDCWD, path, path, trashUsable, recordedAs);
}

int CTrash::MoveToTrash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                        const std::string& recordedAs, std::string* deposited) const {
    trashUsable = true;
    Entry entry;
    entry.deposited = deposited;
    entry.folder = folder;
    entry.name = name;
    entry.recordedAs = recordedAs;
    entry.shown = recordedAs.empty() ? path : recordedAs;
    if (::fstatat(folder, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    Platform::VolumePath volume;
    if (!Platform::CVolumeLocator::LocateLocal(path, volume) || volume.device != entry.status.st_dev)
        return EXDEV;
    entry.path = volume.below.empty() ? volume.root : CLocalPath::Join(volume.root, volume.below);
    const std::string folderPath = CLocalPath::Parent(entry.path);
    if (!(folder == AT_FDCWD ? ReadReach(AT_FDCWD, folderPath.c_str(), 0, entry.reach)
                             : ReadReach(folder, "", AT_EMPTY_PATH, entry.reach)))
        return errno;
    if (!homeTrash_.empty() && OnOneLine(entry.status, entry.path, Platform::CVolumeLocator::Resolve(homeTrash_)))
        return EACCES;
    Tally tally;
    if (const int result = TryHomeTrash(homeTrash_, entry, tally, trashUsable); result != kPassedOver)
        return result;
    // The tops take what the home trash does not reach: the mount table's, then the
    // one climbed to where the table says otherwise.
    int result = TryVolumeTrash(entry, volume.root, tally);
    const std::string region = TopOfRegion(folderPath, entry.reach);
    if (result == kPassedOver && region != volume.root)
        result = TryVolumeTrash(entry, region, tally);
    if (result != kPassedOver)
        return result;
    if (tally.full != 0)
        return tally.full;
    if (tally.refused)
        return Platform::kErrnoTrashRefused;
    trashUsable = false;
    return tally.unmade != 0 ? tally.unmade : EXDEV;
}

namespace {

// The files/ folder and the entry name of a place in a trash; false for any other path.
bool SplitDeposited(const std::string& deposited, std::string& files, std::string& entry) {
    files = CLocalPath::Parent(deposited);
    entry = CLocalPath::LastComponent(deposited);
    return CLocalPath::LastComponent(files) == "files" && !entry.empty();
}

// The value of the line `key` ("Path=", "DeletionDate=") of a trash record's text.
std::string RecordValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = at + 1 + key.size();
    const std::size_t end = text.find('\n', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Reads the record info/<entry>.trashinfo of the trash whose files/ folder is `files`.
void ReadRecord(const std::string& files, const std::string& entry, CTrash::Trashed& trashed) {
    const std::string info = CLocalPath::Join(CLocalPath::Parent(files), "info");
    CUniqueFd infoFd(::open(info.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    CUniqueFd record(infoFd.IsValid() ? ::openat(infoFd.get(), InfoName(entry).c_str(),
                                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                      : -1);
    struct stat status {};
    if (!record.IsValid() || ::fstat(record.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > static_cast<off_t>(PATH_MAX * 3 + 256))
        return;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t length = 0;
    if (CPosixIo::ReadFull(record.get(), text.data(), text.size(), length) != 0)
        return;
    text.resize(length);
    trashed.recordedPath = RecordValue(text, "Path=");
    trashed.deletionDate = RecordValue(text, "DeletionDate=");
}

// Whether what the trash holds now is the file recorded (CTrash::TakeOut).
int SameTrashed(const CTrash::Trashed& recorded, const CTrash::Trashed& now, CTrash::Numbers numbers) {
    if (!now.regular)
        return ESTALE;
    // The device number of a volume mounted again may be another one.
    if (numbers == CTrash::Numbers::Kept &&
        (now.identity.inode != recorded.identity.inode || now.identity.birth != recorded.identity.birth ||
         (recorded.changed != 0 && now.changed != recorded.changed)))
        return ESTALE;
    // A record of an earlier version holds its number alone.
    if (recorded.size < 0)
        return numbers == CTrash::Numbers::Kept ? 0 : EPERM;
    if (recorded.recordedPath.empty() || recorded.deletionDate.empty())
        return EPERM;
    // Numbers are reused once a file is gone (at once on a volume without birth times):
    // the trash's own record of the entry tells too, on every volume.
    const bool same = now.size == recorded.size && now.modified == recorded.modified &&
                      now.recordedPath == recorded.recordedPath && now.deletionDate == recorded.deletionDate;
    return same ? 0 : ESTALE;
}

} // namespace

int CTrash::Describe(const std::string& deposited, Trashed& trashed) {
    trashed = Trashed {};
    trashed.deposited = deposited;
    std::string files, entry;
    if (!SplitDeposited(deposited, files, entry))
        return EINVAL;
    CUniqueFd filesFd(::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx status {};
    if (!filesFd.IsValid() || ::statx(filesFd.get(), entry.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                      STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME | STATX_CTIME,
                                      &status) != 0)
        return errno;
    trashed.identity = FileIdentity::Of(status);
    trashed.regular = S_ISREG(status.stx_mode);
    trashed.size = static_cast<long long>(status.stx_size);
    trashed.modified = static_cast<long long>(status.stx_mtime.tv_sec) * 1000000000LL + status.stx_mtime.tv_nsec;
    trashed.changed = static_cast<long long>(status.stx_ctime.tv_sec) * 1000000000LL + status.stx_ctime.tv_nsec;
    ReadRecord(files, entry, trashed);
    return 0;
}

int CTrash::Holds(const Trashed& trashed, Numbers numbers) {
    Trashed now;
    if (const int error = Describe(trashed.deposited, now))
        return error;
    return SameTrashed(trashed, now, numbers);
}

int CTrash::TakeOut(const Trashed& trashed, Numbers numbers, int folder, const std::string& name) {
    std::string files, entry;
    if (!SplitDeposited(trashed.deposited, files, entry))
        return EINVAL;
    if (const int error = Holds(trashed, numbers))
        return error;
    CUniqueFd filesFd(::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!filesFd.IsValid())
        return errno;
    if (const int error = CFileMover::Rename(filesFd.get(), entry, folder, name))
        return error;
    // The record of it goes with it: a trash tool would list it otherwise.
    const std::string info = CLocalPath::Join(CLocalPath::Parent(files), "info");
    CUniqueFd infoFd(::open(info.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (infoFd.IsValid())
        ::unlinkat(infoFd.get(), InfoName(entry).c_str(), 0);
    return 0;
}

} // namespace ZelvioLib
