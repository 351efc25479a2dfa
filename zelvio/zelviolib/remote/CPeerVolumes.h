#pragma once
#include "base/WinTypes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZelvioLib {

// What this PC knows of the writes it makes on the connected PC, for one link at a time:
// whether that peer flushes a batch ("FlushWrites", which it says in its "CloseFile"
// answers), the folders written in since the last flush with the peer's number of the
// volume each lies on (also given by "CloseFile"), and what the last flush found of each
// volume. Everything is tied to the channel's link number: a call on another link than
// the one this knows of starts from nothing, as a peer of another version may answer
// there. Folders are the client's path texts, followed through the renames it makes.
//
// Any thread; one lock.
class CPeerVolumes {
public:
    using Link = std::uint64_t;
    // A volume the flush named, with the Win32 error with which it did not take the
    // batch's writes (0: it took them).
    using Flushed = std::vector<std::pair<std::uint32_t, DWORD>>;

    // The handle just opened for writing at path, on link.
    void Opened(Link link, std::uint32_t handle, std::u16string_view path);
    // The handle was closed on link: the peer said whether it flushes and, where it
    // names volumes, the number of the one the file was written on (0: none).
    void Closed(Link link, std::uint32_t handle, bool flushes, bool namesVolumes, std::uint32_t volume);
    // How a batch's flush on `link` goes: asked of a peer that said on this link that it
    // answers "FlushWrites" (Ask); not asked of one that never said so, whose writes were
    // told done at their close (Unasked); or failed without asking, where files were
    // written since the last flush on a link of a flushing peer that is gone: what that
    // peer made of them at its end no answer tells (LinkLost).
    enum class FlushWay { Ask, Unasked, LinkLost };
    FlushWay WayToFlush(Link link) const;
    // The peer renamed `from` to `to`: a folder written in is found there.
    void Renamed(std::u16string_view from, std::u16string_view to);
    // The flush on link went with `error` (0: every volume took its writes); `volumes`,
    // null where the peer named none, says how each went. The folders written in since
    // the flush before are judged by it (ErrorOf) until the next flush.
    void FlushEnded(Link link, DWORD error, const Flushed* volumes);
    // The flush on link failed without asking (LinkLost): the writes since the last flush
    // are judged failed, as FlushEnded with ERROR_IO_DEVICE judges them, and while no
    // link is up each further flush fails the same way (a caller that asks again before
    // it settled the batch is never told it was taken); a new link starts anew.
    void BatchLost(Link link);
    // What the last flush found for the file at path: its volume's error, or the flush's
    // own where the peer named no volume for its folder.
    DWORD ErrorOf(std::u16string_view path) const;
    // Whether the last flush's answer named the peer's volumes (a peer of this version).
    bool NamedVolumes() const;

    // The folder of a path: the text before its last '/' ("/" for one at the root).
    static std::u16string FolderOf(std::u16string_view path);

private:
    // Forgets everything of another link than `link`. lock_ held.
    void On(Link link);
    // FlushEnded's work. lock_ held.
    void EndFlush(Link link, DWORD error, const Flushed* volumes);

    mutable std::mutex lock_;
    Link link_ = 0;                                  // guarded by lock_
    bool flushes_ = false;                           // guarded by lock_
    bool wrote_ = false;       // guarded by lock_: a file was opened for writing on link_ since the last flush
    bool lostWrites_ = false;  // guarded by lock_: a flushing peer's link ended with writes unflushed
    bool lostBatch_ = false;   // guarded by lock_: BatchLost judged the batch on link_, where no link is up
    std::map<std::uint32_t, std::u16string> open_;   // guarded by lock_: handles writing, their folders
    std::map<std::u16string, std::uint32_t> written_; // guarded by lock_: folders written in, their volumes
    // guarded by lock_: what the last flush found: its folders, each volume's error, its error
    std::map<std::u16string, std::uint32_t> flushedFolders_;
    std::map<std::uint32_t, DWORD> flushedErrors_;
    DWORD flushError_ = 0;
    bool named_ = false;
};

} // namespace ZelvioLib
