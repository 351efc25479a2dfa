/*
 * Opens the program folder as a descriptor, either the one the running program lies in or one the
 * caller names. For its own folder it resolves the path first, opens the result and then compares
 * the program file found there with the running one, so the answer rests on the opened folder and
 * not on the path.
 */
#include "updater/ProgramFolder.h"

#include "base/String.h"
#include "platform/Util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace Updater {

std::string CProgramFolder::Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

CUniqueFd CProgramFolder::OpenOwn(std::string& path, std::string& why) {
    const std::string program = Platform::CUtil::GetModuleFileName().ToUtf8();
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        why = "the program file's own path is not known";
        return CUniqueFd();
    }
    const std::string name = program.substr(slash + 1);
    // For "/opt/app/updater" the last slash is at 8, giving the folder "/opt/app" and the name
    // "updater". For "/updater" it is at 0 and the part before it would be empty, hence "/".
    path = Resolved(slash == 0 ? "/" : program.substr(0, slash));
    CUniqueFd folder(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // No open was tried for an empty path, so the message below gets a definite cause.
    if (path.empty()) errno = ENOENT;
    if (!folder.IsValid()) {
        why = "the program's folder " + path + " cannot be opened: " + std::strerror(errno);
        return CUniqueFd();
    }
    struct stat running {}, inFolder {};
    // The first stat follows /proc/self/exe to the running file, while the second does not follow
    // a link, so a link under the program's name does not match. Inode numbers are unique only
    // within one device, hence both are compared.
    if (::stat("/proc/self/exe", &running) != 0 ||
        ::fstatat(folder.Get(), name.c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) != 0 ||
        running.st_dev != inFolder.st_dev || running.st_ino != inFolder.st_ino) {
        why = "the folder " + path + " no longer holds the program file that runs";
        return CUniqueFd();
    }
    return folder;
}

CUniqueFd CProgramFolder::Open(const std::string& given, std::string& why) {
    // Trailing blanks and slashes name the same folder.
    std::string path = given;
    while (path.size() > 1 && (path.back() == '/' || path.back() == ' ')) path.pop_back();
    // Unlike in OpenOwn, a link at the end of the path is followed here.
    CUniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid()) why = "the program folder " + path + " cannot be opened: " + std::strerror(errno);
    return folder;
}

} // namespace Updater
