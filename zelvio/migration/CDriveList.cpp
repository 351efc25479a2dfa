/*
 * Decides where drives and top-level folders of one PC go on another. Initialize reads the
 * destination's drive roots and home once, and the mapping functions work from that state.
 * MapDriveRoot comes first, and its result is handed to MapTopLevelFolder for each folder of that
 * drive.
 */
#include "migration/CDriveList.h"

#include "migration/CMigrationVolumes.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

int CDriveList::Initialize(IFileSystem* pFileSystem) {
    fileSystem = CArgumentChecks::NotNull(pFileSystem, u"Argument pFileSystem is NULL");
    // Cleared before the drives are read, so a failed repeat call leaves MapDriveRoot returning
    // empty text.
    initialized = 0;
    driveRoots = fileSystem->GetDriveRoots();
    if (driveRoots.IsNull() || driveRoots->get_Count() == 0)
        return 0;
    const Base::String expanded = fileSystem->ExpandEnvironmentVariables(u"%USERPROFILE%");
    // A home that is no usable path, or is "/" itself, counts as unknown.
    home = CMigrationVolumes::IsDriveName(expanded) && expanded != u"/" ? expanded : Base::String();
    initialized = 1;
    return 1;
}

namespace {

// A name for a folder of the home: the text with '/' (which no name may hold) and
// control characters replaced; empty when nothing usable is left.
Base::String FolderName(const Base::String& text) {
    std::u16string name;
    for (char16_t c : text.View())
        name += c == u'/' || c < 0x20 ? u'_' : c;
    if (name == u"." || name == u"..")
        return Base::String();
    // A label of blanks alone becomes empty here, which sends MapDriveRoot on to the mount point's
    // name.
    return Base::String::FromUtf16(name).Trim();
}

} // namespace

Base::String CDriveList::MapDriveRoot(const Base::String& root, const Base::String& label) const {
    if (initialized == 0 || !CMigrationVolumes::IsDriveName(root))
        return Base::String();
    // Mount points are names of the file system: matched exactly, case included.
    for (const Base::String& drive : *driveRoots)
        if (drive == root)
            return drive;
    // With home "/home/user", an unmatched "/media/usb" labelled "A/B" goes to "/home/user/A_B",
    // and without a label to "/home/user/usb".
    Base::String name = FolderName(label);
    if (name.IsNullOrEmpty())
        name = FolderName(Platform::CUtil::GetStringAfterLastWack(root));
    if (home.IsNullOrEmpty() || name.IsNullOrEmpty())
        return u"/";
    return Platform::CFileSystem::Combine(home, name);
}

Base::String CDriveList::MapTopLevelFolder(const Base::String& root, const Base::String& mappedRoot,
                                           const Base::String& name) const {
    const Base::String below = Platform::CFileSystem::Combine(mappedRoot, name);
    // The file system is asked last, only for folders of "/" mapped to "/" with a known home.
    // "/srv" stays "/srv" if it exists there, else becomes "/home/user/srv".
    if (root != u"/" || mappedRoot != u"/" || home.IsNullOrEmpty() || fileSystem->FolderExists(below))
        return below;
    return Platform::CFileSystem::Combine(home, name);
}

} // namespace ZelvioLib
