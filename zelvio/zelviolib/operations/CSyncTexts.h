#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

#include <cstdint>

namespace ZelvioLib {

// The texts of the sync engine by string-table id. The program's table is used when
// it holds the id; without it (engines run headless, tests) the built-in text is.
class CSyncTexts {
public:
    enum : UINT {
        Sending = 30001,         // "Sending: "
        Determining = 30002,     // "Determining files to synchronize..."
        Synchronizing = 30003,   // "Synchronizing Files..."
        Receiving = 30004,       // "Receiving: "
        CopyInfix = 30005,       // " - Copy ", the infix of copy names
        CreatingLogFile = 30006, // "Creating Log File..."
        MyDocuments = 30007,
        MyPictures = 30008,
        MyVideos = 30009,
        Favorites = 30010,
        MyMusic = 30011,
        DriveNeeded = 30012,     // "%s (%s more needed)": a volume's mount point and the bytes it lacks
        NotEnoughSpace = 30013,  // the disk-space message around the computer sections
        MyDesktop = 30016,
        Copying = 30017,         // "Copying: %s"
        Moving = 30018,          // "Moving: %s"
        Deleting = 30019,        // "Deleting: %s"
        ComputerSection = 30020, // "\n%s:\n%s"
        LinksNotCopied = 30040,  // why a symbolic link the user chose was passed over
        // The synchronisation log's header after a run that did not end:
        SyncCanceled = 30041,    // cancelled by the user
        SyncLostComparing = 30042, // the link lost before anything was copied
        SyncLostCopying = 30043, // the link lost while copying: "%s" what was left to copy
        SyncLost = 30044,        // the link lost while copying, no counted file left
        OneFileLeft = 30045,     // "1 file (%s)": a size
        FilesLeft = 30046,       // "%I64u files (%s)": a count and a size
        // A batch of the file window whose flush found copies that did not reach their
        // disk: the computer, the files written (CountOfFiles), those not written
        // (OneFileNotWritten, FilesNotWritten) and the system's text of the error.
        CopiesNotAllOnDisk = 30047,
        NoCopyOnDisk = 30048,    // the same when none was written: the computer, those not written, the error
        OneFileNotWritten = 30049, // "1 file (%s), '%s'": a size and the file's path
        FilesNotWritten = 30050, // "%I64u files (%s), among them '%s'": a count, a size and one file's path
        // The same two where the file system took back the copies not written (a replaced
        // file back at its name where the copy proved untouched), with the same arguments.
        CopiesNotAllOnDiskTakenBack = 30057,
        NoCopyOnDiskTakenBack = 30058,
    };

    // The text of id; empty for an id that is neither in the table nor built in.
    static Base::String Get(UINT id);
    // "1 file (10 bytes)", "3 files (2.00 MiB)": a number of files and their size, as
    // the texts of what a run left undone count them.
    static Base::String CountOfFiles(std::uint64_t files, std::uint64_t bytes);
};

} // namespace ZelvioLib
