#pragma once
// A folder whose read fails half way, as a folder on a network or FUSE volume that went
// away does: while armed, the reads of one folder (getdents64, which this test binary
// puts in front of the C library's) give their entries for the first `goodReads` reads
// after each opening or rewind of it, then fail with `error`. Other folders read as
// usual. One arming at a time; it ends with the object.
#include <string>

namespace ZelvioLibTests {

class FailingFolderReads {
public:
    FailingFolderReads(const std::string& folder, int goodReads, int error);
    ~FailingFolderReads();
    FailingFolderReads(const FailingFolderReads&) = delete;
    FailingFolderReads& operator=(const FailingFolderReads&) = delete;

    // The reads that failed so far.
    static int Failed();
};

} // namespace ZelvioLibTests
