#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ZelvioLib {

// What an entry is at one moment: which file, its size and its last-write and change
// times. Two equal states of one name tell that nothing wrote to the file, changed its
// attributes or put another file under the name between the two reads, within what the
// volume's clock shows.
struct FileState {
    FileIdentity identity;
    unsigned long long size = 0;
    long long lastWrite = 0; // ns since 1970
    long long changed = 0;   // ns since 1970
    bool operator==(const FileState&) const = default;

    // The state in a statx answer that was asked for STATX_BASIC_STATS and STATX_BTIME.
    static FileState Of(const struct statx& status) {
        FileState state;
        state.identity = FileIdentity::Of(status);
        state.size = status.stx_size;
        state.lastWrite = static_cast<long long>(status.stx_mtime.tv_sec) * 1000000000LL + status.stx_mtime.tv_nsec;
        state.changed = static_cast<long long>(status.stx_ctime.tv_sec) * 1000000000LL + status.stx_ctime.tv_nsec;
        return state;
    }
    // The state of the open file fd: 0 or the errno value.
    static int Read(int fd, FileState& state) {
        struct statx status {};
        if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
            return errno;
        state = Of(status);
        return 0;
    }
};

} // namespace ZelvioLib
