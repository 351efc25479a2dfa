#include "zelviolib/local/CStagedCopies.h"

#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZelvioLib {

void CStagedCopies::Remember(const std::string& path, int folder, int fd, const FileIdentity& identity) {
    auto copy = std::make_unique<Copy>(folder);
    if (!copy->folder.IsValid())
        return;
    copy->identity = identity;
    copy->name = CLocalPath::LastComponent(path);
    std::lock_guard<std::mutex> guard(lock_);
    if (copies_.size() >= kLimit && copies_.count(path) == 0)
        return;
    copy->held.emplace(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    copies_[path] = std::move(copy);
}

void CStagedCopies::Forget(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    copies_.erase(path);
}

bool CStagedCopies::Delete(const std::string& path, int& error) {
    std::unique_ptr<Copy> copy;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = copies_.find(path);
        if (found == copies_.end())
            return false;
        copy = std::move(found->second);
        copies_.erase(found);
    }
    FileIdentity now;
    bool regular = false;
    error = CLocalFileSystem::ReadIdentity(copy->folder.get(), copy->name.c_str(), 0, now, regular);
    if (error == 0 && !(regular && now == copy->identity))
        error = ENOENT;
    if (error == 0 && ::unlinkat(copy->folder.get(), copy->name.c_str(), 0) != 0)
        error = errno;
    return true;
}

} // namespace ZelvioLib
