#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

namespace ZelvioLib {

// The texts of the migration engine by string-table id. The program's table is used
// when it holds the id; without it (headless engines, tests) the built-in text is.
// Ids the sync engine shares (the user folders' names, "Creating Log File...") come
// from the sync engine's texts.
class CMigrationTexts {
public:
    enum : UINT {
        CreatingLogFile = 30006,
        MyDocuments = 30007,
        MyPictures = 30008,
        MyVideos = 30009,
        Favorites = 30010,
        MyMusic = 30011,
        MyDesktop = 30016,
        LocalDisk = 30021,       // "Local Disk"
        MyComputer = 30022,      // "My Computer"
        PublicData = 30023,      // "Public Folder", the group of the one public folder
        Downloads = 30024,       // "Downloads"
        PublicDocuments = 30025,
        PublicPictures = 30026,
        PublicMusic = 30027,
        PublicVideos = 30028,
        PublicFavorites = 30029,
        PublicDownloads = 30030,
        PublicDesktop = 30031,
        DeterminingFiles = 30032, // "Determining files to copy..."
        CopyingFiles = 30033,     // "Copying Files..."
        Copying = 30034,          // "Copying: ", the prefix of each copied file's progress text
        CannotWrite = 30035,      // "Cannot write to '%s' on the new computer. (%s)"
        // The transfer log's header after the link was lost:
        LostCounting = 30036,     // before anything was copied
        LostCopying = 30037,      // while copying: "%s" what was left to copy
        Lost = 30038,             // while copying, no counted file left
        // The transfer log's line for a folder the run set aside, and why:
        SetAsideSource = 30039,   // "Could not copy directory '%s' from source computer. (%s)"
        SetAsideDest = 30051,     // "Could not copy into directory '%s' on destination computer. (%s)"
        SetAsideItem = 30052,     // "Could not copy '%s'. (%s)": an item with no folder, by its name
        NoFolders = 30053,        // the item names no folder
        WholeDrive = 30054,       // the folder is "/", the whole drive
        UndefinedFolder = 30055,  // a folder variable the computer does not define is left in it
        NotFullPath = 30056,      // the folder is not an absolute path
    };

    // The text of id; empty for an id that is neither in the table nor built in.
    static Base::String Get(UINT id);
};

} // namespace ZelvioLib
