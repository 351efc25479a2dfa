#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"

namespace ZelvioLib {

// The migration scan's filter over whole drives: it leaves out what is not the
// user's loose data. On the system volume ("/") these are the system's folders and
// program folders; on "/" and on a volume that holds the homes, the homes (user
// data moves with the user profiles, not with the drive scan, and other users' data
// does not move at all). On every drive these are the top-level folders that Windows and
// PC makers put there ("Program Files", "Users", "Windows", "ProgramData", ...), for
// a Windows volume mounted on this PC, and a top-level folder whose only
// sub-folder is "Sandbox". Hidden entries are not looked at. Files are all taken.
class CMigrationFolderFilter : public virtual CDefaultFolderFilter {
public:
    explicit CMigrationFolderFilter(IFileSystem* pFileSystem);

    int IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) override;

protected:
    ~CMigrationFolderFilter() override = default;

private:
    // The drive that holds path (longest match) and the path below it; "/" when the
    // drives cannot be read.
    Platform::VolumePath DriveOf(const Base::String& path);
    bool IsOnSystemVolumeAndProtected(const Base::String& path, const Base::String& drive) const;
    // The profiles folder, anything in it, or another user's home, on a drive that
    // holds the homes.
    bool IsHome(const Base::String& path, const Base::String& drive) const;
    static bool IsMakersFolder(const Base::String& topLevelName);
    bool IsSandbox(const Base::String& path);

    Base::SmartPtr<Base::List<Base::String>> driveRoots; // read on first use
};

} // namespace ZelvioLib
