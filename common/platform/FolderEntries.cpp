/*
 * Counts a folder's entries and sums their name lengths in one pass, keeping no names: a folder
 * with "a.txt" and "bc" gives 2 entries and 7 bytes.
 */
#include "platform/FolderEntries.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool CFolderEntries::Measure(const std::string& path, std::uint64_t& entries, std::uint64_t& nameBytes) {
    entries = 0;
    nameBytes = 0;
    // O_DIRECTORY refuses anything else before it is opened: no device or FIFO is touched.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    // A successful fdopendir takes over the descriptor, which closedir then closes; after a
    // failure it still belongs to this method.
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++entries;
        nameBytes += std::strlen(entry->d_name);
    }
    ::closedir(dir);
    return true;
}

} // namespace Platform
