#include "zelviolib/local/CFolderListing.h"

#include <algorithm>
#include <cerrno>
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

// An error of the folder's read ends the listing and is kept (error_): what was read
// until then is not the folder's listing.
bool CFolderListing::ReadEntry(std::string& name, std::uint64_t& inode) {
    read_ = true;
    for (;;) {
        if (entryAt_ == entriesBytes_) {
            if (ended_)
                return false;
            if (!entries_)
                entries_ = std::make_unique_for_overwrite<char[]>(kReadBytes);
            ssize_t got = 0;
            do
                got = ::getdents64(folder_.get(), entries_.get(), kReadBytes);
            while (got < 0 && errno == EINTR);
            entryAt_ = 0;
            entriesBytes_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (got <= 0) {
                if (got < 0)
                    error_ = errno != 0 ? errno : EIO;
                ended_ = true;
                return false;
            }
        }
        const auto* entry = reinterpret_cast<const dirent64*>(entries_.get() + entryAt_);
        entryAt_ += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!MayBeOfKind(entry->d_type))
            continue;
        name.assign(entry->d_name);
        inode = entry->d_ino;
        return true;
    }
}

// The type the folder gives an entry is that of the entry itself: a link or an entry of
// no known type may turn out either way.
bool CFolderListing::MayBeOfKind(unsigned char type) const {
    if (type == DT_UNKNOWN || type == DT_LNK)
        return true;
    return (type == DT_DIR) == folders_;
}

void CFolderListing::Rewind() {
    entryAt_ = 0;
    entriesBytes_ = 0;
    ended_ = false;
    if (::lseek(folder_.get(), 0, SEEK_SET) != 0) {
        error_ = errno != 0 ? errno : EIO;
        ended_ = true;
    }
}

int CFolderListing::Count(std::uint64_t& entries, std::uint64_t& nameBytes) {
    entries = 0;
    nameBytes = 0;
    kept_.clear();
    std::vector<std::uint64_t>().swap(counted_);
    next_ = 0;
    keptAll_ = false;
    countedEntries_ = countedNameBytes_ = UINT64_MAX;
    givenEntries_ = givenNameBytes_ = 0;
    error_ = 0;
    if (read_)
        Rewind();
    bool keeping = true;
    std::string name;
    std::uint64_t inode = 0;
    while (ReadEntry(name, inode)) {
        ++entries;
        nameBytes += name.size();
        keeping = keeping && nameBytes <= kKeptNameBytes;
        if (keeping)
            kept_.push_back(name);
        counted_.push_back(inode);
    }
    if (error_ != 0) {
        std::vector<std::string>().swap(kept_);
        std::vector<std::uint64_t>().swap(counted_);
        return error_;
    }
    countedEntries_ = entries;
    countedNameBytes_ = nameBytes;
    keptAll_ = keeping;
    if (keptAll_) {
        std::vector<std::uint64_t>().swap(counted_);
    } else {
        std::vector<std::string>().swap(kept_);
        std::sort(counted_.begin(), counted_.end());
        Rewind();
    }
    return error_;
}

// Read again, the folder gives its entries of the count (those still there) among any
// made since, in an order of its own: an entry is given when it is one of those counted
// (by its inode number), and while the count's entries and name bytes last.
bool CFolderListing::Next(std::string& name) {
    if (keptAll_) {
        if (next_ == kept_.size())
            return false;
        name = std::move(kept_[next_++]);
        return true;
    }
    std::uint64_t inode = 0;
    while (givenEntries_ < countedEntries_ && ReadEntry(name, inode)) {
        if (countedEntries_ != UINT64_MAX && !std::binary_search(counted_.begin(), counted_.end(), inode))
            continue;
        if (name.size() > countedNameBytes_ - givenNameBytes_)
            continue;
        ++givenEntries_;
        givenNameBytes_ += name.size();
        return true;
    }
    return false;
}

} // namespace ZelvioLib
