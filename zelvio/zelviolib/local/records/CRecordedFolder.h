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
// birth time): at its path, or renamed within the folder that held it (the usual
// rename), among the first kMaxRenamedSearch entries there. A folder moved elsewhere
// is not looked for: no path leads to it, and searching the volume is no clean-up's
// business. Every reader of the records finds folders this one way.
//
// Stateless (but for Lookups); any thread.
class CRecordedFolder {
public:
    CRecordedFolder() = delete;

    // Given an open folder and how many entries the search may still read (less those
    // it reads there), whether the folder holds what is looked for.
    using Holds = std::function<bool(int folder, std::size_t& left)>;

    static constexpr std::size_t kMaxRenamedSearch = 4096;
    // Entries one search by what a folder holds reads in all (the folders beside it and
    // what is read in them), and one pass over records in all its searches.
    static constexpr std::size_t kMaxSearched = 8 * kMaxRenamedSearch;
    static constexpr std::size_t kMaxSearchedPerPass = 8 * kMaxSearched;
    // Marked names of one folder that a pass keeps (Lookups::MarkedNames).
    static constexpr std::size_t kMaxMarkedKept = 65536;

    // The folders one pass over records looks for, each searched for once however many
    // lines name it: a folder found renamed is logged once, with where it is now, and
    // one not found is not searched for again within the pass. One thread's, for one
    // pass (folders move between passes).
    class Lookups {
    public:
        // As CRecordedFolder::Open.
        int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow);
        // As CRecordedFolder::FindHolding, within what the pass may still read: `cut` is
        // set when the pass ran out of it before the search ended, so that the folder
        // may not have been looked at (what needs it waits for a later pass, never taken
        // for gone).
        int FindHolding(const std::string& path, const Holds& holds, std::string& pathNow, bool& cut);
        // The names of the open folder that bear a copy's mark (CStagingNames::MarkOf),
        // of all its entries: read once per pass (by the folder's identity), however
        // many records name the folder, and kept for the pass when there are at most
        // kMaxMarkedKept. A name may be gone by the time it is looked at.
        std::vector<std::string> MarkedNames(int folderFd);

    private:
        // Where each folder was found (nullopt: not found), by recorded path and identity.
        std::map<std::pair<std::string, FileIdentity>, std::optional<std::string>> found_;
        std::size_t searchLeft_ = kMaxSearchedPerPass; // entries the pass's searches may still read
        bool saidCut_ = false;                         // that they read it all
        std::map<FileIdentity, std::vector<std::string>> marked_; // MarkedNames, by folder
    };

    // The identity of a folder (flags as statx takes them: a link is followed unless
    // AT_SYMLINK_NOFOLLOW); false when it is no folder.
    static bool ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity);
    // The recorded folder opened (O_DIRECTORY; the caller's to close), with its path now
    // in pathNow; -1 when it is not found. A recorded identity of all zeroes (a record
    // that kept none) takes whatever folder the path leads to.
    static int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow);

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
    // The folder at path, or renamed within the folder that held it (among the first
    // kMaxRenamedSearch entries there), for which `holds` is true: one that holds a
    // unique name the program made, which finds its folder where numbers confirm
    // nothing. At most `left` entries are read in all, the folders' listing and what
    // `holds` reads in them (less those read). Opened (the caller's to close), with its
    // path now in pathNow; -1 when none does.
    static int FindHolding(const std::string& path, const Holds& holds, std::string& pathNow, std::size_t& left);
    // The open folder fd is the recorded one.
    static bool IsRecorded(int fd, const FileIdentity& identity);
    // The recorded folder, renamed within its parent; -1 when not found.
    static int FindRenamed(const std::string& path, const FileIdentity& identity, std::string& pathNow);
};

} // namespace ZelvioLib
