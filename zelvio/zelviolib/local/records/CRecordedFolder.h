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

    // The folders one pass over records looks for, each searched for once however many
    // lines name it: a folder found renamed is logged once, with where it is now, and
    // one not found is not searched for again within the pass. One thread's, for one
    // pass (folders move between passes).
    class Lookups {
    public:
        // As CRecordedFolder::Open.
        int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow);

    private:
        // Where each folder was found (nullopt: not found), by recorded path and identity.
        std::map<std::pair<std::string, FileIdentity>, std::optional<std::string>> found_;
    };

    static constexpr std::size_t kMaxRenamedSearch = 4096;

    // The identity of a folder (flags as statx takes them: a link is followed unless
    // AT_SYMLINK_NOFOLLOW); false when it is no folder.
    static bool ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity);
    // The recorded folder opened (O_DIRECTORY; the caller's to close), with its path now
    // in pathNow; -1 when it is not found. A recorded identity of all zeroes (a record
    // that kept none) takes whatever folder the path leads to.
    static int Open(const std::string& path, const FileIdentity& identity, std::string& pathNow);

    // The folder at path, or renamed within the folder that held it (among the first
    // kMaxRenamedSearch entries there), for which `holds` (given the open folder) is
    // true: one that holds a unique name the program made, which finds its folder where
    // numbers confirm nothing. Opened (the caller's to close), with its path now in
    // pathNow; -1 when none does.
    static int FindHolding(const std::string& path, const std::function<bool(int folder)>& holds,
                           std::string& pathNow);

    // The names of the open folder that `wanted` takes, of at most `limit` entries read.
    template <class Wanted>
    static std::vector<std::string> ListNames(int folderFd, std::size_t limit, const Wanted& wanted) {
        std::vector<std::string> names;
        CUniqueFd listed(::dup(folderFd));
        DIR* dir = listed.IsValid() ? ::fdopendir(listed.get()) : nullptr;
        if (dir == nullptr)
            return names;
        listed.Release();
        // The copy shares its position with fd: read from the start whoever read before.
        ::rewinddir(dir);
        std::size_t read = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (++read > limit)
                break;
            if (wanted(*entry))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

private:
    // The open folder fd is the recorded one.
    static bool IsRecorded(int fd, const FileIdentity& identity);
    // The recorded folder, renamed within its parent; -1 when not found.
    static int FindRenamed(const std::string& path, const FileIdentity& identity, std::string& pathNow);
};

} // namespace ZelvioLib
