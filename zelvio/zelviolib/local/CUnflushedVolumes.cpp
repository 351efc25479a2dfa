#include "zelviolib/local/CUnflushedVolumes.h"

#include "zelviolib/local/CPosixIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace ZelvioLib {

void CUnflushedVolumes::Note(unsigned long long device, const std::string& folderPath) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (volumes_.count(device) != 0)
            return;
    }
    // Opened outside the lock: a volume that stops answering holds up no other writer.
    CUniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    // Another volume mounted there since names nothing of this one.
    const bool held = folder.IsValid() && ::fstat(folder.get(), &status) == 0 && status.st_dev == device;
    std::lock_guard<std::mutex> guard(lock_);
    if (!held)
        unheld_ = true;
    else if (volumes_.count(device) == 0)
        volumes_[device].Reset(folder.Release());
}

int CUnflushedVolumes::Flush() {
    std::map<unsigned long long, CUniqueFd> volumes;
    bool unheld = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        volumes.swap(volumes_);
        unheld = std::exchange(unheld_, false);
    }
    int first = 0;
    for (auto& [device, folder] : volumes) {
        // The volume's files and folders, then the folder itself: on a volume served by
        // a driver in user space only a flush of a file or folder of its own reaches
        // the driver's device.
        int error = CPosixIo::FlushVolume(folder.get());
        if (error == 0)
            error = CPosixIo::Flush(folder.get(), CPosixIo::Part::Whole);
        // A folder that takes no flush of its own (some drivers refuse it) was put on its
        // device with the volume.
        if (error == EINVAL || error == ENOSYS || error == EROFS)
            error = 0;
        if (first == 0)
            first = error;
    }
    if (unheld)
        ::sync();
    return first;
}

void CUnflushedVolumes::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    volumes_.clear();
    unheld_ = false;
}

} // namespace ZelvioLib
