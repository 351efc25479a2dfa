#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"

namespace ZelvioLib {

enum class FolderItemType : int {
    File = 0,
    Folder = 1,
    BeginMarker = 2, // sorts before everything
    EndMarker = 3,   // sorts after everything
};

// One entry of a folder listing as the synchroniser walks it (a file or a folder), or
// one of the two markers that frame a listing so that the merge of two listings
// needs no end checks.
//
// Names are compared ordinally, code unit by code unit: "A.txt" and "a.txt" are two
// different files, so the order is total and a name pairs only with itself. Only
// the ".url" rule ignores case, as a fixed extension. Immutable.
class CFolderItem : public virtual Base::Object {
public:
    // Results of Compare.
    enum : int {
        First = -1,        // this item comes first (it exists only on its side)
        Same = 0,          // the same item on both sides, nothing to do
        Second = 1,        // the other item comes first
        Differs = 2,       // two files of one name with different contents
        KindDiffers = 3,   // one name, a file on one side and a folder on the other
    };

    // A folder item; a null folder throws ArgumentNullException "Argument folder is NULL".
    explicit CFolderItem(Base::SmartPtr<CFolder> folder);
    // A file item; a null fileInfo throws ArgumentNullException "Argument fileInfo is NULL".
    explicit CFolderItem(Base::SmartPtr<CFileInfo> fileInfo);
    // A marker: BeginMarker when isBegin is nonzero, else EndMarker.
    explicit CFolderItem(int isBegin);

    FolderItemType get_Type() const { return type; }
    Base::SmartPtr<CFolder> get_Folder() const { return folder; }
    Base::SmartPtr<CFileInfo> get_FileInfo() const { return fileInfo; }
    bool IsFile() const { return type == FolderItemType::File; }
    bool IsFolder() const { return type == FolderItemType::Folder; }
    // The file's or folder's name; "__Invalid__" for a marker.
    Base::String get_Name() const;

    // The merge order of the walk, this item against one of the other side: First,
    // Second, or for one name Same, Differs or KindDiffers. Two files are the same
    // when size and last-write time are equal, the times to within timeTolerance
    // ticks (the coarser clock of the two volumes; 0: exactly); ".url" files (any
    // case) when the sizes are. A null other gives Same.
    int Compare(CFolderItem* other, ULONGLONG timeTolerance = 0) const;
    // The order of a listing: markers at the ends, then names ordinally. 0 for a null
    // other or one that is not a CFolderItem.
    int CompareTo(Base::Object* other) override;

protected:
    ~CFolderItem() override = default;

private:
    // -1, 0 or 1 for the markers' positions; 2 when neither item is a marker.
    int CompareMarkers(const CFolderItem* other) const;
    bool SameContents(const CFolderItem* other, ULONGLONG timeTolerance) const;

    FolderItemType type;
    Base::SmartPtr<CFolder> folder;
    Base::SmartPtr<CFileInfo> fileInfo;
};

} // namespace ZelvioLib
