#pragma once
// What a test does at a chosen read of one folder: while armed, each read of the folder
// (getdents64, which this test binary puts in front of the C library's) first runs
// `before`, told where the read stands, and fails with the errno `before` returns unless
// that is 0. Other folders read as usual. One arming at a time; it ends with the object.
#include <functional>
#include <string>

namespace ZelvioLibTests {

class InjectedFolderReads {
public:
    struct Read {
        // How often the descriptor was set back to the folder's start (lseek) since it
        // was opened: 0 on the first pass over the folder, 1 on the one after, ...
        int rewinds = 0;
        // The reads of this pass before this one: 0 for a read at the folder's start.
        int sinceStart = 0;
    };
    using Before = std::function<int(const Read&)>;

    // `before` runs outside the seam's own lock, on the reading thread.
    InjectedFolderReads(const std::string& folder, Before before);
    ~InjectedFolderReads();
    InjectedFolderReads(const InjectedFolderReads&) = delete;
    InjectedFolderReads& operator=(const InjectedFolderReads&) = delete;
};

} // namespace ZelvioLibTests
