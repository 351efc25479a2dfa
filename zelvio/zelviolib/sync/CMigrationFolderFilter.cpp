/*
 * Decides folder by folder whether a drive scan goes in: IncludeFolder answers 1 to take a folder
 * and 0 to leave it out. It splits the path into the volume that holds it and the rest below,
 * tests the whole path against protected folders and homes, and then tests the first name below
 * the volume. The drive roots are read once and kept, so a volume mounted later is judged as part
 * of the one around it.
 */
#include "zelviolib/sync/CMigrationFolderFilter.h"

#include "platform/FileSystem.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/sync/CProtectedFolders.h"
#include "zelviolib/model/IFileSystem.h"

#include <string>
#include <vector>

namespace ZelvioLib {

namespace {

constexpr const char16_t* kMakersFolders[] = {u"documents and settings",
                                              u"users",
                                              u"programdata",
                                              u"windows",
                                              u"inetpub",
                                              u"msocache",
                                              u"PerfLogs",
                                              u"WinDDK",
                                              u"nvidia",
                                              u"intel",
                                              u"amd",
                                              u"dell",
                                              u"asus",
                                              u"acer",
                                              u"lenovo",
                                              u"hp",
                                              u"usr"};

} // namespace

CMigrationFolderFilter::CMigrationFolderFilter(IFileSystem* fileSystem) : CDefaultFolderFilter(fileSystem) {}

Platform::VolumePath CMigrationFolderFilter::DriveOf(const Base::String& path) {
    if (driveRoots.IsNull()) {
        // Created before the drives are asked for, so a null answer leaves an empty list that is
        // not read again.
        driveRoots = Base::MakeSmart<Base::List<Base::String>>();
        if (Base::SmartPtr<IFileSystem::DriveList> drives = pFileSystem->GetDrives())
            for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
                if (!drive.IsNull() && Platform::CFileSystem::IsDrivePath(drive->get_Name()))
                    driveRoots->Add(drive->get_Name());
    }
    // "/" is always a candidate, so an absolute path has a volume even when no drive was listed.
    std::vector<std::string> roots {"/"};
    for (const Base::String& root : *driveRoots)
        roots.push_back(root.ToUtf8());
    return Platform::CVolumeLocator::Locate(roots, path.ToUtf8());
}

bool CMigrationFolderFilter::IsOnSystemVolumeAndProtected(const Base::String& path, const Base::String& drive) const {
    return drive == u"/" && IsProtected(path);
}

// Wherever the homes are: on "/" or on a volume of their own, which holds them at its
// top level (a volume mounted inside a home is that user's data, and stays).
bool CMigrationFolderFilter::IsHome(const Base::String& path, const Base::String& drive) const {
    // "/" needs its own test because IsWithin answers false for it. With homes in /home, a volume
    // at /home passes, while one at /home/ann/disk does not, as /home is not within it.
    const bool homesOnDrive =
        drive == u"/" || (!profilesfolder.IsNullOrEmpty() && CProtectedFolders::IsWithin(profilesfolder, drive));
    return homesOnDrive && (CProtectedFolders::IsWithin(path, profilesfolder) || CProtectedFolders::IsWithin(path, systemprofile) ||
           CProtectedFolders::IsOtherUsersHome(path, profilesfolder, userprofile, systemprofile));
}

bool CMigrationFolderFilter::IsMakersFolder(const Base::String& topLevelName) {
    const Base::String name = topLevelName.ToLower();
    // Matched anywhere in the name, so "Program Files (x86)" counts too; the table's names must
    // match whole, in whatever case.
    if (name.IndexOf(u"program files") >= 0 || name.IndexOf(u"programfiles") >= 0)
        return true;
    for (const char16_t* folder : kMakersFolders)
        if (Base::String::EqualsIgnoreCase(name, folder))
            return true;
    return false;
}

bool CMigrationFolderFilter::IsSandbox(const Base::String& path) {
    Base::SmartPtr<IFileSystem::FileInfoList> subFolders = pFileSystem->GetSubFolders(path);
    return !subFolders.IsNull() && subFolders->get_Count() == 1 &&
           Base::String::EqualsIgnoreCase(subFolders->get_Item(0)->get_Name(), u"Sandbox");
}

int CMigrationFolderFilter::IncludeFolder(const char16_t* path, Base::SmartPtr<CFileInfo> info) {
    if (Base::String::IsNullOrEmpty(path) || info.IsNull())
        return 0;
    const Base::String folder = Base::String(path).TrimEnd(u"/");
    if (folder.IsNullOrEmpty() || folder.get_Chars(0) != u'/')
        return folder.IsNullOrEmpty() ? 1 : 0; // "/" itself is taken; relative paths are not
    const Platform::VolumePath volume = DriveOf(folder);
    const Base::String drive = Base::String::FromUtf8(volume.root);
    // Tested before the volume's root is accepted below, so a volume mounted at /home is itself
    // refused when the homes are there.
    if (IsOnSystemVolumeAndProtected(folder, drive) || IsHome(folder, drive))
        return 0;
    const Base::String below = Base::String::FromUtf8(volume.below);
    if (below.IsNullOrEmpty())
        return 1;
    const int slash = below.IndexOf(u'/');
    // Only the first name counts, however deep the folder: for Users/ann below a volume, slash is
    // 5 and "Users" is refused.
    if (IsMakersFolder(slash < 0 ? below : below.Substring(0, slash)))
        return 0;
    // Lists the folder's sub-folders, so it comes last and only for a top-level folder; a failed
    // listing keeps the folder.
    return slash < 0 && IsSandbox(folder) ? 0 : 1;
}

} // namespace ZelvioLib
