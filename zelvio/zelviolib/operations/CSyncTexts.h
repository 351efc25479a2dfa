#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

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
    };

    // The text of id; empty for an id that is neither in the table nor built in.
    static Base::String Get(UINT id);
};

} // namespace ZelvioLib
