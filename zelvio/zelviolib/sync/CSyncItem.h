#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Icon.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

// One folder pair the user synchronises: a name, the folder on this PC, the folder on
// the connected PC, an on/off switch, an icon and the names of direct sub-folders to
// leave out. Folders may be written with folder variables ("%CSIDL_MYDOCUMENTS%"),
// each expanded on its own PC when the item is synchronised (ExpandFolder).
//
// Items are changed on the UI thread and read by the synchronise task; no lock.
class CSyncItem : public virtual Base::Object {
public:
    using NameList = Base::List<Base::String>;

    // Enabled, Flags 1 (an item of the user's), no icon, no excluded list. A null
    // name throws ArgumentNullException "Argument DisplayName is NULL", then a null
    // folder "Argument localDir is NULL", "Argument remoteDir is NULL".
    CSyncItem(const char16_t* DisplayName, const char16_t* localDir, const char16_t* remoteDir);

    virtual Base::String get_DisplayName();
    virtual int get_Enabled();
    virtual void set_Enabled(int value);
    // Null when the item has none.
    virtual Base::SmartPtr<Platform::CIcon> get_Icon();
    virtual void set_Icon(Base::SmartPtr<Platform::CIcon> value);
    virtual Base::String get_LocalDir();
    // A null text throws ArgumentNullException "Argument val is NULL" and keeps the
    // folder; an empty text is stored as it is.
    virtual void set_LocalDir(const char16_t* val);
    virtual Base::String get_RemoteDir();
    virtual void set_RemoteDir(const char16_t* val);
    // May be null.
    virtual Base::SmartPtr<NameList> get_ExcludedSubfolders();
    virtual void set_ExcludedSubfolders(Base::SmartPtr<NameList> value);
    // 1 for an item of the user's, 0 for one of the default set; never changes.
    virtual int get_Flags();

    // A folder text expanded with the folder variables of the PC that owns fileSystem
    // (for the peer's file system that is a call to the peer, which throws IOException
    // when it fails). The null string when the result is not an absolute path or still
    // names a variable, such as a folder that has no counterpart on that PC: the item
    // is then skipped rather than synchronised into a wrong place. A null file system
    // throws ArgumentNullException "Argument fileSystem is NULL".
    static Base::String ExpandFolder(IFileSystem* fileSystem, const char16_t* folder);

protected:
    ~CSyncItem() override = default;

private:
    friend class CDefaultSyncItems;

    Base::String DisplayName;
    int Enabled = 1;
    int Flags = 1;
    Base::SmartPtr<Platform::CIcon> Icon;
    Base::String LocalDir;
    Base::String RemoteDir;
    Base::SmartPtr<NameList> ExcludedSubfolders;
};

} // namespace ZelvioLib
