#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <cstddef>
#include <dirent.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "zelviolib/local/CUniqueFd.h"

namespace ZelvioLib {

// Finds again a folder that a record named by its path and identity (device, inode,
// birth): at its path, or renamed within the folder that held it (the usual rename). A
// folder moved elsewhere is not looked for: no path leads to it, and searching the
// volume is no clean-up's business. A search reads a bounded number of entries (the
// listing of the folder that held it, and what it reads in the folders there); one
// that runs out of them before it ends says so (Budget::cut): the folder may lie where
// it did not look, so it is never taken for gone. Every reader of the records finds
// folders this one way.
//
// Stateless (but for Lookups); any thread.
class CRecordedFolder {
public:
    CRecordedFolder() = delete;

    // Entries one search reads in all, and one pass over records in all its searches.
    static constexpr std::size_t kMaxSearched = 32768;
    static constexpr std::size_t kMaxSearchedPerPass = 8 * kMaxSearched;
    // Marked names of one folder that a pass keeps (Lookups::MarkedNames).
    static constexpr std::size_t kMaxMarkedKept = 65536;

    // What a search may still read, and whether it ran out of it before it ended.
    struct Budget {
        std::size_t left = kMaxSearched;
        bool cut = false;
    };
    // Given an open folder and what the search may still read (less what it reads
    // there; cut set when it runs out before it can tell), whether the folder holds
    // what is looked for.
    using Holds = std::function<bool(int folder, Budget& budget)>;

    // The folders one pass over records looks for, each searched for once however many
    // lines name it: a folder found renamed is logged once, with where it is now, and
    // one not found is not searched for again within the pass. One thread's, for one
    // pass (folders move between passes).
    class Lookups {
    public:
        // As CRecordedFolder::Open and FindHolding, within what the pass may still read
        // (a search's share, kMaxSearched at most): `cut` is set when the search ran out
        // of it before it ended, so that the folder may not have been looked at (what
        // needs it waits for a later pass, never taken for gone).
        int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow, bool& cut);
        int FindHolding(const std::string& path, const Holds& holds, std::string& pathNow, bool& cut);
        // The names of the open folder that bear a copy's mark (CStagingNames::MarkOf),
        // of all its entries: read once per pass (by the folder's identity), however
        // many records name the folder, and kept for the pass when there are at most
        // kMaxMarkedKept. A name may be gone by the time it is looked at.
        std::vector<std::string> MarkedNames(int folderFd);

    private:
        // What a search found: where (nullopt: not found), and whether it was cut short.
        struct Found {
            std::optional<std::string> at;
            bool cut = false;
        };
        // Runs search with its share of what the pass may still read, and charges what
        // it read.
        int Search(const std::function<int(Budget&)>& search, bool& cut);

        // What each folder's search found, by recorded path and identity.
        std::map<std::pair<std::string, FileIdentity>, Found> found_;
        std::size_t searchLeft_ = kMaxSearchedPerPass; // entries the pass's searches may still read
        std::map<FileIdentity, std::vector<std::string>> marked_; // MarkedNames, by folder
    };

    // The identity of a folder (flags as statx takes them: a link is followed unless
    // AT_SYMLINK_NOFOLLOW); false when it is no folder.
    static bool ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity);
    // The recorded folder opened (O_DIRECTORY; the caller's to close), with its path now
    // in pathNow; -1 when it is not found, searched for renamed within `budget`. A
    // recorded identity of all zeroes (a record that kept none) takes whatever folder
    // the path leads to.
    static int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow, Budget& budget);

    // The names of the open folder that `wanted` takes, of at most `limit` entries read
    // (how many were, in `read` when given).
    template <class Wanted>
    static std::vector<std::string> ListNames(int folderFd, std::size_t limit, const Wanted& wanted,
                                              std::size_t* read = nullptr) {
        std::vector<std::string> names;
        CUniqueFd listed(::dup(folderFd));
        DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
        if (dir == nullptr)
            return names;
        listed.Release();
        // The copy shares its position with fd: read from the start whoever read before.
        ::rewinddir(dir);
        std::size_t count = 0;
        while (count < limit) {
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr)
                break;
            ++count;
            if (wanted(*entry))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        if (read != nullptr)
            *read = count;
        return names;
    }

private:
    // The folder at path, or renamed within the folder that held it, for which `holds`
    // is true: one that holds a unique name the program made, which finds its folder
    // where numbers confirm nothing. Reads within `budget` (the folders' listing and
    // what `holds` reads in them). Opened (the caller's to close), with its path now in
    // pathNow; -1 when none does.
    static int FindHolding(const std::string& path, const Holds& holds, std::string& pathNow, Budget& budget);
    // The open folder fd is the recorded one.
    static bool IsRecorded(int fd, const FileIdentity& identity);
    // The recorded folder, renamed within its parent (listed within `budget`); -1 when
    // not found.
    static int FindRenamed(const std::string& path, const FileIdentity& identity, std::string& pathNow,
                           Budget& budget);
};

} // namespace ZelvioLib
