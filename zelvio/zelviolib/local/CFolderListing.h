#pragma once
#include "base/Object.h"
#include "zelviolib/local/CUniqueFd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZelvioLib {

// The entries of one folder, opened once (after its path was judged) and read through
// that one descriptor, leaving out those the folder says are of the other kind (a
// folder's subfolders, or everything else): they can be counted before the listing is
// made, and the listing then names the very entries of the folder that was counted,
// whatever happens to the path meanwhile.
//
// After a count, the listing gives every entry whose name stood in the folder from the
// count to the listing's end (a file saved meanwhile by renaming a new one over its name
// included), each once, and no more entries or bytes of names than the count found:
// names made since the count are passed over. A folder of few names is read once: what
// the count read is kept for the listing. A larger one is read again from its start, so
// that counting never holds more than kKeptNameBytes of names: it keeps kCountedEntryBytes
// an entry instead, a key of the entry's name (a hash under a key of the process's own),
// and gives the entries whose names it finds among those keys.
//
// A read of the folder that fails (a volume or network that went away) fails the
// listing: it never ends it as if the folder had ended there (get_Error).
//
// One thread at a time.
class CFolderListing : public virtual Base::Object {
public:
    // The names of at most this many bytes together are kept from the count.
    static constexpr std::uint64_t kKeptNameBytes = 64 * 1024;
    // What a count holds per entry of a folder whose names it does not keep.
    static constexpr std::uint64_t kCountedEntryBytes = sizeof(std::uint64_t);

    // Takes over the folder's descriptor (opened for reading, O_DIRECTORY); `path` is the
    // folder's path as judged, for the listing's messages. `device` and `volumeRoot` are
    // the folder's, as its status gave them when it was opened. The entries are read
    // with getdents64 straight from the descriptor: a folder stream (fdopendir) would
    // look at the descriptor's type and flags again, three system calls a listing.
    CFolderListing(int folder, std::string path, bool folders, unsigned long long device, bool volumeRoot);
    ~CFolderListing() override;
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    // The entries other than "." and ".." that may be of the listing's kind (folders, or
    // anything else), and their names' bytes together, read now:
    // 0, or the errno of a read that failed (the counts are then of no use).
    int Count(std::uint64_t& entries, std::uint64_t& nameBytes);
    // The next entry's name from the start of the folder (or after the last one given):
    // false at the end, or when a read failed (get_Error). After a count, the next of the
    // counted names still in the folder (a name the count kept is not read again).
    bool Next(std::string& name);
    // The errno of the folder's read that failed, or ENOMEM when the folder's names took
    // more than the count found; 0 while neither happened.
    int get_Error() const { return error_; }

    // The folder's descriptor, for calls on its entries.
    int get_Fd() const { return folder_.get(); }
    const std::string& get_Path() const { return path_; }
    // Whether the listing is of subfolders (else of files).
    bool get_Folders() const { return folders_; }
    unsigned long long get_Device() const { return device_; }
    bool get_VolumeRoot() const { return volumeRoot_; }

private:
    // Whether an entry of this getdents64 type may be of the listing's kind.
    bool MayBeOfKind(unsigned char type) const;
    // The next entry other than "." and ".." from the folder itself, of those that may
    // be of the listing's kind.
    bool ReadEntry(std::string& name);
    // Reads from the folder's start again.
    void Rewind();
    // The count's key of a name: the top 55 bits of its hash, then its length (at most
    // 255) in 8 bits, then a bit that is clear until the listing gave the name.
    static std::uint64_t KeyOf(const std::string& name);
    // Keeps keys from now on, those of the names kept until now first.
    void StopKeepingNames();
    // Whether the name is among the counted ones not given yet; it is given from now on.
    bool TakeCounted(const std::string& name);

    static constexpr std::size_t kReadBytes = 32 * 1024;

    CUniqueFd folder_;
    // What the last getdents64 gave, and where the next entry in it starts.
    std::unique_ptr<char[]> entries_;
    std::size_t entriesBytes_ = 0;
    std::size_t entryAt_ = 0;
    // The folder gave an error or its end: read no more.
    bool ended_ = false;
    int error_ = 0;
    const std::string path_;
    const bool folders_;
    const unsigned long long device_;
    const bool volumeRoot_;
    // The names the count read, when they were few; next_ is the next one to give.
    std::vector<std::string> kept_;
    std::size_t next_ = 0;
    bool keptAll_ = false;
    // The keys (KeyOf) of the names the last count found, sorted, when the names were
    // not kept: a folder read again gives those names and passes over names made since.
    std::vector<std::uint64_t> counted_;
    // What the last count found, and what Next gave since; no limit without a count.
    std::uint64_t countedEntries_ = UINT64_MAX;
    std::uint64_t countedNameBytes_ = UINT64_MAX;
    std::uint64_t givenEntries_ = 0;
    std::uint64_t givenNameBytes_ = 0;
    // Whether the folder was read from since it was opened (a count starts again from
    // its start then).
    bool read_ = false;
};

} // namespace ZelvioLib
