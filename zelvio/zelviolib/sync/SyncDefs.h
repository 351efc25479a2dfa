#pragma once
// The codes the folder synchroniser and its callers exchange. Their values are fixed:
// the application, the migration engine and stored settings compare against them.
// Scoped, because the file operations' codes share names with them (Success, Canceled).

#include <cstdint>

namespace ZelvioLib {

// How a synchronisation (or a migration, which reports the same way) ended.
enum class SyncResult : int {
    InternalError = 0,       // an unexpected exception ended the run
    NotRun = 1,              // not run yet
    NotInitialized = 2,      // the engine has not started up
    NotConnected = 3,        // no peer to work with
    NotEnoughSpace = 4,      // a destination volume is too small; the space message says which
    NotEstimated = 5,        // the copy pass was asked for without an estimation before it
    Canceled = 7,            // the user cancelled
    ConnectionLost = 8,      // a call to the peer failed during the run
    Success = 9,             // everything was done
    SuccessWithFailures = 10 // the run ended, but something failed or was passed over (see the log)
};

// What to do with a name that exists on both sides and differs (two files whose size
// or last-write time differ, or a file against a folder). Any other value is DoNothing.
enum class ConflictResolution : int {
    DoNothing = 0,   // leave both as they are
    AskUser = 1,     // ask the conflict resolver for one of the other values
    MakeCopies = 2,  // keep both versions, one of them under a copy name
    UseLeft = 3,     // the left item replaces the right one
    UseRight = 4,    // the right item replaces the left one
    UseNewest = 5,   // of two files, the later last-write time wins
};

// What a run cut short had still to copy: of the files its estimate counted to copy
// (each file on one side only, each file inside a folder on one side only, and each
// file a conflict's rule copies over or beside the other side's version, in every
// direction the run copies), those no copy had settled (copied, or failed and logged;
// a conflict once handled), and their listed bytes.
// `counted` is false when the run ended before its estimate was whole: it had
// copied nothing then.
struct CopiesLeft {
    bool counted = false;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Bits of the sync direction.
constexpr int SyncLeftToRight = 2;
constexpr int SyncRightToLeft = 1;
constexpr int SyncBothWays = SyncLeftToRight | SyncRightToLeft;

} // namespace ZelvioLib
