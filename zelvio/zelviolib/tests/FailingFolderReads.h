#pragma once
// A folder whose read fails half way, as a folder on a network or FUSE volume that went
// away does: while armed, the reads of one folder give their entries for the first
// `goodReads` reads after each opening or rewind of it, then fail with `error`. Other
// folders read as usual. One arming at a time (of this or InjectedFolderReads); it ends
// with the object.
#include "InjectedFolderReads.h"

#include <string>

namespace ZelvioLibTests {

class FailingFolderReads {
public:
    FailingFolderReads(const std::string& folder, int goodReads, int error);
    FailingFolderReads(const FailingFolderReads&) = delete;
    FailingFolderReads& operator=(const FailingFolderReads&) = delete;

    // The reads that failed so far.
    static int Failed();

private:
    InjectedFolderReads reads_;
};

} // namespace ZelvioLibTests
