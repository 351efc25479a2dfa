/*
 * Walks a folder tree with an explicit stack of levels, each holding the folder's status and its
 * names, read in full before the first is visited. Only the current folder stays open between
 * steps; going down replaces its descriptor by the child's, going up reopens "..". For a folder a
 * holding a file f, the calls are entry(a), entry(f), leave(a); the top folder itself gets neither
 * call.
 */
#include "platform/TreeWalk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder on the way down: what it is and which of its entries are left.
struct Level {
    struct stat status {};
    std::string name; // its name in the level above
    std::vector<std::string> names;
    std::size_t next = 0;
};

// The names in a folder, read through a descriptor of its own.
int ReadNames(int folder, std::vector<std::string>& names) {
    // A fresh open has its own read position; a dup would share the one of the given descriptor.
    const int fd = ::openat(folder, ".", kFolderFlags);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return error;
}

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens `name` of `parent` as a folder, refusing anything but the entry `expected`.
int OpenExpected(int parent, const char* name, const struct stat& expected, int& fd) {
    fd = ::openat(parent, name, kFolderFlags);
    if (fd < 0)
        return errno;
    struct stat status {};
    // Compared after opening, so an entry swapped since it was listed is caught on the descriptor
    // itself.
    if (::fstat(fd, &status) != 0 || !Same(status, expected)) {
        ::close(fd);
        fd = -1;
        return ESTALE;
    }
    return 0;
}

} // namespace

int CTreeWalk::Walk(int folder, const EntryStep& entry, const LeaveStep& leave) {
    std::vector<Level> levels(1);
    if (::fstat(folder, &levels[0].status) != 0)
        return errno;
    if (const int error = ReadNames(folder, levels[0].names))
        return error;
    // The loop closes current whenever it moves, so it works on a duplicate and leaves the
    // caller's descriptor open.
    int current = ::dup(folder);
    if (current < 0)
        return errno;
    int result = 0;
    while (result == 0) {
        Level& level = levels.back();
        if (level.next < level.names.size()) {
            const std::string name = level.names[level.next++];
            struct stat status {};
            // An entry that vanished since the listing (ENOENT) is skipped; other errors end the
            // walk.
            if (::fstatat(current, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    result = errno;
                continue;
            }
            result = entry(current, level.status, name, status);
            if (result == kPassOver) {
                result = 0;
                continue;
            }
            if (result != 0 || !S_ISDIR(status.st_mode))
                continue;
            int child = -1;
            if ((result = OpenExpected(current, name.c_str(), status, child)) != 0)
                continue;
            Level inner;
            inner.status = status;
            inner.name = name;
            if ((result = ReadNames(child, inner.names)) != 0) {
                ::close(child);
                continue;
            }
            ::close(current);
            current = child;
            levels.push_back(std::move(inner));
        } else {
            if (levels.size() == 1)
                break;
            // Taken out before pop_back destroys the level that level refers to.
            const std::string name = std::move(level.name);
            levels.pop_back();
            int parent = -1;
            result = OpenExpected(current, "..", levels.back().status, parent);
            if (result != 0)
                break;
            ::close(current);
            current = parent;
            result = leave(current, name);
        }
    }
    ::close(current);
    return result;
}

} // namespace Platform
