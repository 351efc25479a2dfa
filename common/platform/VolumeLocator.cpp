#include "platform/VolumeLocator.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

bool Holds(std::string_view root, std::string_view path) {
    if (root == "/")
        return true;
    return path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/');
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel marks /proc/self/mountinfo readable with POLLPRI once a mount of this
// namespace came or went since the descriptor last looked; reading it through the
// same descriptor takes a fresh snapshot.
class MountTableWatch {
public:
    std::shared_ptr<const std::vector<MountEntry>> Current() {
        std::lock_guard<std::mutex> hold(mutex_);
        // The descriptor shows the namespace it was opened in, and its change flag is
        // shared with every process that inherited it: a forked child or a process
        // that moved to another mount namespace opens its own.
        if (fd_ < 0 || pid_ != ::getpid() || namespace_ != Namespace()) {
            Reopen();
            Reload();
        } else if (Changed()) {
            Reload();
        }
        return entries_;
    }

    std::uint64_t Reads() {
        std::lock_guard<std::mutex> hold(mutex_);
        return reads_;
    }

private:
    void Reopen() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        pid_ = ::getpid();
        namespace_ = Namespace();
    }

    static ino_t Namespace() {
        struct stat status {};
        return ::stat("/proc/self/ns/mnt", &status) == 0 ? status.st_ino : 0;
    }

    bool Changed() const {
        pollfd watch {fd_, POLLPRI, 0};
        return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)) != 0;
    }

    void Reload() {
        std::string text;
        if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0) {
            char buffer[16384];
            for (;;) {
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                text.append(buffer, static_cast<std::size_t>(got));
            }
        }
        entries_ = std::make_shared<const std::vector<MountEntry>>(CMountTable::Parse(text));
        ++reads_;
    }

    std::mutex mutex_;
    int fd_ = -1;
    pid_t pid_ = 0;
    ino_t namespace_ = 0;
    std::shared_ptr<const std::vector<MountEntry>> entries_;
    std::uint64_t reads_ = 0;
};

MountTableWatch& Watch() {
    static MountTableWatch* watch = new MountTableWatch(); // lives until the process ends
    return *watch;
}

// The highest folder of `existing`'s path that lies on `device`.
std::string TopOfDevice(std::string existing, std::uint64_t device) {
    while (existing != "/") {
        const std::string parent = Parent(existing);
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        existing = parent;
    }
    return existing;
}

} // namespace

VolumePath CVolumeLocator::Locate(const std::vector<std::string>& roots, std::string_view path) {
    VolumePath found;
    if (path.empty() || path.front() != '/')
        return found;
    for (const std::string& given : roots) {
        const std::string_view root = WithoutTrailingSlashes(given);
        if (root.empty() || root.front() != '/' || !Holds(root, path))
            continue;
        if (found.root.empty() || root.size() > found.root.size())
            found.root = std::string(root);
    }
    if (!found.root.empty()) {
        std::string_view below = WithoutTrailingSlashes(path.substr(found.root.size()));
        while (!below.empty() && below.front() == '/')
            below.remove_prefix(1);
        found.below = std::string(below);
    }
    return found;
}

std::string_view CVolumeLocator::WithoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string CVolumeLocator::Resolve(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return std::string();
    // Climb to the nearest part that exists, resolve it and put the rest back on.
    std::string existing(WithoutTrailingSlashes(path));
    std::string rest;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(existing.c_str(), resolved) != nullptr) {
            std::string result(resolved);
            if (!rest.empty())
                result = result == "/" ? rest : result + rest;
            return result;
        }
        if (existing == "/")
            return std::string();
        rest = "/" + LastComponent(existing) + rest;
        existing = Parent(existing);
    }
}

bool CVolumeLocator::LocateLocal(const std::string& path, VolumePath& out) {
    if (path.empty() || path.front() != '/')
        return false;
    const std::string trimmed(WithoutTrailingSlashes(path));
    const std::string name = LastComponent(trimmed);
    std::string full;
    if (name.empty() || name == "." || name == "..") {
        full = Resolve(trimmed);
    } else {
        const std::string folder = Resolve(Parent(trimmed));
        full = folder.empty() ? folder : (folder == "/" ? "/" + name : folder + "/" + name);
    }
    if (full.empty())
        return false;
    // The entry itself when it exists (a mount point is its own volume's root), else
    // its nearest existing folder, on whose volume it would be made.
    std::string existing = full;
    struct stat status {};
    if (::lstat(existing.c_str(), &status) != 0) {
        do {
            if (existing == "/")
                return false;
            existing = Parent(existing);
        } while (::stat(existing.c_str(), &status) != 0);
    }
    const std::uint64_t device = status.st_dev;
    std::vector<std::string> mountPoints;
    const auto mounts = Mounts();
    for (const MountEntry& entry : *mounts)
        mountPoints.push_back(entry.mountPoint);
    std::string root = Locate(mountPoints, existing).root;
    struct stat rootStatus {};
    if (root.empty() || ::stat(root.c_str(), &rootStatus) != 0 || rootStatus.st_dev != device)
        root = TopOfDevice(S_ISDIR(status.st_mode) ? existing : Parent(existing), device);
    out.root = root;
    out.below = Locate({root}, full).below;
    out.device = device;
    return true;
}

std::shared_ptr<const std::vector<MountEntry>> CVolumeLocator::Mounts() { return Watch().Current(); }

std::uint64_t CVolumeLocator::get_MountTableReads() { return Watch().Reads(); }

} // namespace Platform
