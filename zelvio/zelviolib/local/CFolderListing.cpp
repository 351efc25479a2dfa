#include "zelviolib/local/CFolderListing.h"

#include <cstring>
#include <utility>

#include <dirent.h>
#include <unistd.h>

namespace ZelvioLib {

CFolderListing::CFolderListing(int folder, std::string path, bool folders, unsigned long long device,
                               bool volumeRoot)
    : folder_(folder), path_(std::move(path)), folders_(folders), device_(device),
      volumeRoot_(volumeRoot) {}

CFolderListing::~CFolderListing() = default;

// An error of the folder's read (it was removed, say) ends the listing, as the end of
// its entries does; what was read until then stays listed.
bool CFolderListing::ReadEntry(std::string& name) {
    read_ = true;
    for (;;) {
        if (entryAt_ == entriesBytes_) {
            if (ended_)
                return false;
            if (!entries_)
                entries_ = std::make_unique_for_overwrite<char[]>(kReadBytes);
            const ssize_t got = ::getdents64(folder_.get(), entries_.get(), kReadBytes);
            entryAt_ = 0;
            entriesBytes_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (got <= 0) {
                ended_ = true;
                return false;
            }
        }
        const auto* entry = reinterpret_cast<const dirent64*>(entries_.get() + entryAt_);
        entryAt_ += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        name.assign(entry->d_name);
        return true;
    }
}

void CFolderListing::Rewind() {
    entryAt_ = 0;
    entriesBytes_ = 0;
    ended_ = ::lseek(folder_.get(), 0, SEEK_SET) != 0;
}

void CFolderListing::Count(std::uint64_t& entries, std::uint64_t& nameBytes) {
    entries = 0;
    nameBytes = 0;
    kept_.clear();
    next_ = 0;
    keptAll_ = false;
    if (read_)
        Rewind();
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
        Rewind();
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
