#include "zelviolib/local/CJudgedFolder.h"

#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CSystemInterfacePaths.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace ZelvioLib {

namespace {

// Opens `folderPath` as a location. When `judging`, the walk first refuses every link
// (openat2 with RESOLVE_NO_SYMLINKS, ".." never being in the path): a walk that meets
// none ends where the text says, so `linkFree` is set and the text is the folder's place.
// A walk through a link, or a kernel without openat2, opens the path as open(2) does.
// The descriptor, or -1 with errno set by the open.
int OpenFolder(const std::string& folderPath, bool judging, bool& linkFree) {
    linkFree = false;
    if (judging) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, folderPath.c_str(), &how, sizeof how);
        if (fd >= 0) {
            linkFree = true;
            return static_cast<int>(fd);
        }
        // ELOOP: a link on the way; the others: no openat2 here (or not allowed).
        if (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG &&
            errno != EAGAIN)
            return -1;
    }
    return ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

DWORD CJudgedFolder::Open(const std::string& path, bool hidesSystemInterfaces, Need need) {
    path_ = path;
    name_ = CLocalPath::LastComponent(path);
    place_.clear();
    folder_.Reset();
    borrowed_ = -1;
    byPath_ = !hidesSystemInterfaces && need == Need::AtCalls;
    if (byPath_)
        return 0;
    if (hidesSystemInterfaces)
        if (const DWORD error = CSystemInterfacePaths::CheckText(path))
            return error;
    std::string folderPath = CLocalPath::Parent(path);
    bool linkFree = false;
    CUniqueFd folder(OpenFolder(folderPath, hidesSystemInterfaces, linkFree));
    if (!folder.IsValid()) {
        const int error = errno;
        // A folder on the way into the hidden folders that cannot be searched reads as
        // missing too, never as refused: what they hold is not told by the error either.
        if (error != ENOENT && error != ENOTDIR && hidesSystemInterfaces && CSystemInterfacePaths::Check(path) != 0)
            return ERROR_PATH_NOT_FOUND;
        return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Platform::Win32ErrorFromErrno(error);
    }
    if (hidesSystemInterfaces) {
        DWORD error = 0;
        if (!linkFree) {
            error = CSystemInterfacePaths::CheckFolder(folder.get(), path, place_);
        } else if (path.find("//") == std::string::npos) {
            // The text is already in its single-slash form: the place with the name on it
            // is the path, whose text was judged above.
            place_ = std::move(folderPath);
        } else {
            place_ = CLocalPath::WithSingleSlashes(folderPath);
            error = CSystemInterfacePaths::CheckName(place_, name_);
        }
        if (error != 0)
            return error;
    }
    folder_.Reset(folder.Release());
    return 0;
}

DWORD CJudgedFolder::OpenBeside(const CJudgedFolder& sibling, const std::string& path, bool hidesSystemInterfaces,
                                Need need) {
    const bool judgedPlace = !hidesSystemInterfaces || !sibling.place_.empty();
    if (sibling.get_Fd() < 0 || !judgedPlace || CLocalPath::Parent(path) != CLocalPath::Parent(sibling.path_))
        return Open(path, hidesSystemInterfaces, need);
    path_ = path;
    name_ = CLocalPath::LastComponent(path);
    place_ = sibling.place_;
    folder_.Reset();
    borrowed_ = -1;
    byPath_ = false;
    if (hidesSystemInterfaces) {
        if (const DWORD error = CSystemInterfacePaths::CheckText(path))
            return error;
        if (const DWORD error = CSystemInterfacePaths::CheckName(place_, name_))
            return error;
    }
    borrowed_ = sibling.get_Fd();
    return 0;
}

int CJudgedFolder::ReleaseFd() {
    if (folder_.IsValid())
        return folder_.Release();
    const int borrowed = std::exchange(borrowed_, -1);
    return borrowed >= 0 ? ::fcntl(borrowed, F_DUPFD_CLOEXEC, 0) : -1;
}

int CJudgedFolder::ReadFolderStatus(struct stat& status) const {
    const int result = byPath_ ? ::stat(CLocalPath::Parent(path_).c_str(), &status) : ::fstat(get_Fd(), &status);
    return result == 0 ? 0 : errno;
}

DWORD CJudgedFolder::ErrorOf(int error, bool creatingFile) const {
    if (byPath_ && (error == ENOENT || error == ENOTDIR)) {
        struct stat folder {};
        if (ReadFolderStatus(folder) != 0 || !S_ISDIR(folder.st_mode))
            return ERROR_PATH_NOT_FOUND;
    }
    return Error(error, creatingFile);
}

DWORD CJudgedFolder::Error(int error, bool creatingFile) {
    return Platform::Win32ErrorFromErrno(error, Base::String::Null(), creatingFile);
}

} // namespace ZelvioLib
