#include "zelviolib/local/CFolderListing.h"

#include <cstring>
#include <utility>

#include <dirent.h>

namespace ZelvioLib {

CFolderListing::CFolderListing(DIR* folder, std::string path, bool folders, unsigned long long device,
                               bool volumeRoot)
    : folder_(folder), path_(std::move(path)), folders_(folders), device_(device), volumeRoot_(volumeRoot) {}

CFolderListing::~CFolderListing() {
    if (folder_ != nullptr)
        ::closedir(folder_);
}

int CFolderListing::get_Fd() const { return ::dirfd(folder_); }

bool CFolderListing::ReadEntry(std::string& name) {
    read_ = true;
    while (const dirent* entry = ::readdir(folder_)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        name.assign(entry->d_name);
        return true;
    }
    return false;
}

void CFolderListing::Count(std::uint64_t& entries, std::uint64_t& nameBytes) {
    entries = 0;
    nameBytes = 0;
    kept_.clear();
    next_ = 0;
    keptAll_ = false;
    if (read_)
        ::rewinddir(folder_);
    bool keeping = true;
    std::string name;
    while (ReadEntry(name)) {
        ++entries;
        nameBytes += name.size();
        keeping = keeping && nameBytes <= kKeptNameBytes;
        if (keeping)
            kept_.push_back(name);
    }
    keptAll_ = keeping;
    if (!keptAll_) {
        std::vector<std::string>().swap(kept_);
        ::rewinddir(folder_);
    }
}

bool CFolderListing::Next(std::string& name) {
    if (!keptAll_)
        return ReadEntry(name);
    if (next_ == kept_.size())
        return false;
    name = std::move(kept_[next_++]);
    return true;
}

} // namespace ZelvioLib
