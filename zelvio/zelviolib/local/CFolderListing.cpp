#include "zelviolib/local/CFolderListing.h"

#include "zelviolib/local/CSipHash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <unistd.h>

namespace ZelvioLib {

namespace {

constexpr std::uint64_t kGivenBit = 1;
constexpr std::uint64_t kLengthBits = 0xFF << 1;

// Keys order by name alone: whether a name was given does not move its key.
bool ByName(std::uint64_t a, std::uint64_t b) { return (a | kGivenBit) < (b | kGivenBit); }

} // namespace

CFolderListing::CFolderListing(int folder, std::string path, bool folders, unsigned long long device,
                               bool volumeRoot)
    : folder_(folder), path_(std::move(path)), folders_(folders), device_(device),
      volumeRoot_(volumeRoot) {}

CFolderListing::~CFolderListing() = default;

// An error of the folder's read ends the listing and is kept (error_): what was read
// until then is not the folder's listing.
bool CFolderListing::ReadEntry(std::string& name) {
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

// The length makes keys of names of unlike lengths unlike, so that the names given, one
// for each key, take no more bytes than the count found (names of up to 255 bytes, all
// that most volumes hold). The hash is under the process's own key: nobody can name a
// file so that its key meets another's and takes its place in the listing.
std::uint64_t CFolderListing::KeyOf(const std::string& name) {
    const std::uint64_t length = std::min<std::size_t>(name.size(), 0xFF);
    return (CSipHash::Of(name, CSipHash::ProcessKey()) & ~(kLengthBits | kGivenBit)) | length << 1;
}

void CFolderListing::StopKeepingNames() {
    for (const std::string& name : kept_)
        counted_.push_back(KeyOf(name));
    std::vector<std::string>().swap(kept_);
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
    while (ReadEntry(name)) {
        ++entries;
        nameBytes += name.size();
        if (keeping && nameBytes > kKeptNameBytes) {
            keeping = false;
            StopKeepingNames();
        }
        if (keeping)
            kept_.push_back(name);
        else
            counted_.push_back(KeyOf(name));
    }
    if (error_ != 0) {
        std::vector<std::string>().swap(kept_);
        std::vector<std::uint64_t>().swap(counted_);
        return error_;
    }
    countedEntries_ = entries;
    countedNameBytes_ = nameBytes;
    keptAll_ = keeping;
    if (!keptAll_) {
        std::sort(counted_.begin(), counted_.end());
        Rewind();
    }
    return error_;
}

bool CFolderListing::TakeCounted(const std::string& name) {
    const std::uint64_t key = KeyOf(name);
    for (auto at = std::lower_bound(counted_.begin(), counted_.end(), key, ByName);
         at != counted_.end() && !ByName(key, *at); ++at)
        if ((*at & kGivenBit) == 0) {
            *at |= kGivenBit;
            return true;
        }
    return false;
}

// Read again, the folder gives the entries of the count (those still there, under a
// name renamed over them too) among any made since, in an order of its own, and may give
// a name twice when it moved within the folder as it was read: a name is given when it
// is one counted and not given yet, while the count's entries last.
bool CFolderListing::Next(std::string& name) {
    if (keptAll_) {
        if (next_ == kept_.size())
            return false;
        name = std::move(kept_[next_++]);
        return true;
    }
    if (countedEntries_ == UINT64_MAX)
        return ReadEntry(name);
    while (givenEntries_ < countedEntries_ && ReadEntry(name)) {
        if (!TakeCounted(name))
            continue;
        // Only names longer than 255 bytes whose keys met can take more bytes than the
        // count found: the answer would not fit what was judged, and is refused.
        if (name.size() > countedNameBytes_ - givenNameBytes_) {
            error_ = ENOMEM;
            ended_ = true;
            return false;
        }
        ++givenEntries_;
        givenNameBytes_ += name.size();
        return true;
    }
    return false;
}

} // namespace ZelvioLib
