#include "zelviolib/local/records/CFileMover.h"

#include "platform/VolumeKeys.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/records/CStagingJournal.h"
#include "zelviolib/local/CUniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

int CopyContents(int source, int dest) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        std::size_t n = 0;
        if (const int error = CPosixIo::ReadFull(source, buffer.data(), buffer.size(), n))
            return error;
        if (n == 0)
            return 0;
        if (const int error = CPosixIo::WriteAll(dest, buffer.data(), n))
            return error;
    }
}

// Whether the open files hold the same bytes, read from their starts.
bool SameContents(int source, int copy) {
    if (::lseek(source, 0, SEEK_SET) != 0 || ::lseek(copy, 0, SEEK_SET) != 0)
        return false;
    std::vector<char> one(1 << 20), other(1 << 20);
    for (;;) {
        std::size_t read = 0, readOther = 0;
        if (CPosixIo::ReadFull(source, one.data(), one.size(), read) != 0 ||
            CPosixIo::ReadFull(copy, other.data(), other.size(), readOther) != 0 || read != readOther ||
            std::memcmp(one.data(), other.data(), read) != 0)
            return false;
        if (read == 0)
            return true;
    }
}

// Whether the open source still holds what the open copy was written with, where its
// change time `changed` (read before the copy) cannot tell: on a volume whose times
// this kernel does not stamp and that keeps them to the second or coarser (a FUSE
// driver of FAT may move none at a write) the source is read again and compared with
// the copy. Finer times a driver or a server keeps (NTFS, a share) move at a write.
bool StillHoldsWhatWasCopied(int source, int copy, long long changed) {
    // The time's own grain first: it asks nothing of the volume.
    constexpr long long kSecond = 1000000000LL;
    return (changed != 0 && CVolumeClocks::GrainOf(changed) < kSecond) || CVolumeClocks::KernelStamps(source) ||
           SameContents(source, copy);
}

// A new file of a move's temporary name in folder, made exclusively (readable, so
// that the copy can be compared with its source).
int MakeTemporary(int folder, std::string& name) {
    const std::string pattern = CStagingNames::MoveTemplate();
    const std::string::size_type xs = pattern.rfind("XXXXXX");
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = pattern;
        unsigned char random[6] = {};
        if (::getentropy(random, sizeof random) != 0)
            return -1;
        for (std::size_t i = 0; xs != std::string::npos && i < 6; ++i)
            name[xs + i] = letters[random[i] % (sizeof letters - 1)];
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the open source's contents, permission bits and times into dest, flushed to
// disk.
int WriteCopy(int source, const struct stat& status, int dest) {
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    int error = CopyContents(source, dest);
    if (error == 0 && ::fchmod(dest, status.st_mode & 0777) != 0)
        error = errno;
    if (error == 0 && ::futimens(dest, times) != 0)
        error = errno;
    if (error == 0 && ::fsync(dest) != 0)
        error = errno;
    return error;
}

// Copies the open source into a new temporary file in the folder of `to` and returns
// the temporary file's name in `temporary` (empty when none was made). The file is
// held and recorded from its creation: `held` keeps its hold (a second descriptor of
// it) until the caller has put it at its name or removed it, and `identity` is what
// the record holds, for the caller's Release. `written` is the file as the copy
// last wrote it, for CRemover should it not go into place.
int CopyToTemporary(int source, const struct stat& status, int toFolder, const std::string& toFolderPath,
                    std::string& temporary, CUniqueFd& held, FileIdentity& identity, CRemover::Written& written) {
    std::string name;
    const int dest = MakeTemporary(toFolder, name);
    if (dest < 0)
        return errno;
    temporary = name;
    CUniqueFd guard(dest);
    if (!CRemover::ReadWritten(dest, written))
        return errno;
    identity = written.identity;
    // Made exclusively just now: someone else holding it is a clean-up taking it.
    if (const int error = CStagingJournal::Instance().Hold(dest, toFolder, toFolderPath, name, identity))
        return error == EWOULDBLOCK ? EBUSY : error;
    held.Reset(::fcntl(dest, F_DUPFD_CLOEXEC, 0));
    const int error = WriteCopy(source, status, dest);
    if (!CRemover::ReadWritten(dest, written))
        written.changed = 0; // unknown: CRemover proves nothing with it
    else if (identity.birth == 0)
        CStagingJournal::Instance().Wrote(identity, written.changed);
    const int closeError = guard.Close();
    return error != 0 ? error : closeError;
}

} // namespace

const CFileMover::RenameCalls& CFileMover::SystemCalls() {
    static const RenameCalls calls {
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            return ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
        },
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            return ::linkat(fromFolder, from, toFolder, to, 0);
        },
        [](int folder, const char* name) { return ::unlinkat(folder, name, 0); },
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            return ::renameat(fromFolder, from, toFolder, to);
        },
    };
    return calls;
}

int CFileMover::Rename(const std::string& from, const std::string& to, const RenameCalls& calls) {
    return Rename(AT_FDCWD, from, AT_FDCWD, to, calls);
}

int CFileMover::Rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                       const RenameCalls& calls) {
    if (calls.renameNoReplace(fromFolder, from.c_str(), toFolder, to.c_str()) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // The volume does not know RENAME_NOREPLACE (FUSE drivers of FAT and NTFS, CIFS).
    struct stat status {};
    if (::fstatat(fromFolder, from.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(status.st_mode)) {
        // EINVAL for a folder can also mean a move into itself: that one keeps it.
        if (IsWithin(toFolder, status) || LosesRenamedFolders(fromFolder, from))
            return error;
        return RenameIfFree(fromFolder, from, toFolder, to, calls);
    }
    if (calls.link(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) {
        if (calls.unlink(fromFolder, from.c_str()) != 0) {
            const int unlinkError = errno;
            // The link made is taken back only while the name holds the file judged:
            // whatever took the name meanwhile stays.
            struct stat linked {};
            if (::fstatat(toFolder, to.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
                linked.st_dev == status.st_dev && linked.st_ino == status.st_ino)
                calls.unlink(toFolder, to.c_str());
            return unlinkError;
        }
        return 0;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS)
        return linkError;
    // No hard links either (CIFS without unix extensions, many FUSE volumes).
    return RenameIfFree(fromFolder, from, toFolder, to, calls);
}

int CFileMover::RenameIfFree(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                             const RenameCalls& calls) {
    // Between the check and the rename another process could still create the name,
    // and the rename would replace it (a file, or an empty folder); on such a volume
    // that race cannot be closed.
    struct stat existing {};
    if (::fstatat(toFolder, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return calls.rename(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

bool CFileMover::LosesRenamedFolders(int folder, const std::string& name) {
    // The FUSE driver of FAT that some systems mount sticks with shows a renamed folder
    // empty: there a folder is never renamed.
    Platform::MountedVolume volume;
    return !Platform::CVolumeKeys::Of(folder, name.c_str(), volume) || volume.type == "fuse.fusefat";
}

bool CFileMover::IsWithin(int folder, const struct stat& moved) {
    // Up through the parents of folder to the top of its volume.
    constexpr int kMaxDepth = 4096;
    CUniqueFd at(folder == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                    : ::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; at.IsValid() && depth < kMaxDepth; ++depth) {
        struct stat here {};
        if (::fstat(at.get(), &here) != 0 || here.st_dev != moved.st_dev)
            return false;
        if (here.st_ino == moved.st_ino)
            return true;
        CUniqueFd parent(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.IsValid() || ::fstat(parent.get(), &above) != 0 ||
            (above.st_dev == here.st_dev && above.st_ino == here.st_ino))
            return false;
        at.Reset(parent.Release());
    }
    return true; // deeper than any tree: taken as within, the rename refused
}

int CFileMover::MoveAcrossVolumes(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                                  const std::string& toFolderPath, const BeforeRemovingSource& beforeRemovingSource) {
    // Only files move this way; anything else is never opened.
    struct stat status {};
    if (::fstatat(fromFolder, from.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EXDEV;
    CUniqueFd source(
        ::openat(fromFolder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.IsValid())
        return errno == ELOOP ? EXDEV : errno;
    // What the source is before a byte is copied: only that file, unchanged, goes. Its
    // change time is read once no write can leave it as it was (a file written just
    // before waits out its volume's time unit), so that a save made while it is
    // copied moves it.
    CRemover::Written copied;
    if (!CRemover::ReadSettled(source.get(), copied) || ::fstat(source.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EXDEV;
    std::string temporary;
    CUniqueFd held;
    FileIdentity identity;
    CRemover::Written written;
    int error = CopyToTemporary(source.get(), status, toFolder, toFolderPath, temporary, held, identity, written);
    if (error == 0)
        error = Rename(toFolder, temporary, toFolder, to);
    if (error != 0 && !temporary.empty()) {
        // Only the copy as it was written goes, by the remover: whatever took its name
        // meanwhile stays.
        CRemover::Outcome outcome = CRemover::Outcome::Left;
        CRemover::Remove(toFolder, temporary, CLocalPath::Join(toFolderPath, temporary), written, outcome);
    }
    // At its name or gone: its record may lapse. Its hold goes with `held`, kept to
    // read the copy back.
    if (!temporary.empty())
        CStagingJournal::Instance().Release(identity);
    if (error != 0)
        return error;
    // The copy as it stands at its name: taken back only while it still is that.
    CRemover::Written placed;
    {
        CUniqueFd copy(::openat(toFolder, to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.IsValid() || !CRemover::ReadWritten(copy.get(), placed))
            placed = CRemover::Written {};
    }
    error = beforeRemovingSource ? beforeRemovingSource(identity) : 0;
    if (error == 0) {
        error = StillHoldsWhatWasCopied(source.get(), held.get(), copied.changed)
                    ? CRemover::DeleteIfUnchanged(fromFolder, from, copied)
                    : EBUSY;
        if (error == ENOENT || error == EBUSY)
            return EBUSY; // another version stands at the source now: both stay
    }
    if (error != 0) {
        // The original stays; take the copy back so that the move did nothing.
        CRemover::DeleteIfUnchanged(toFolder, to, placed);
        return error;
    }
    return 0;
}

} // namespace ZelvioLib
