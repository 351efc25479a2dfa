/*
 * IncludeFolder answers 1 for a folder to take and 0 for one to leave out. It finds the drive
 * holding the path, rejects protected system folders and homes, then checks the first path
 * component below the drive against a list of folder names, and last looks inside top-level
 * folders for a sandbox. The drive roots are read from the file system on the first lookup and
 * kept in driveRoots, so drives mounted later are not noticed.
 */
#include "zelviolib/CMigrationFolderFilter.h"

#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "zelviolib/CDriveInfo.h"
#include "zelviolib/CFileInfo.h"
#include "zelviolib/CProtectedFolders.h"
#include "zelviolib/IFileSystem.h"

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

// The path below drive, without the separator ("Photos/2020" of "/media/d/Photos/2020").
Base::String BelowDrive(const Base::String& path, const Base::String& drive) {
    // For the drive "/media/d" (8 characters) skip is 9, which also drops the separator; "/" is
    // its own separator, so only 1 is skipped. A path equal to its drive is not longer than skip
    // and gives an empty string.
    const int skip = drive == u"/" ? 1 : drive.get_Length() + 1;
    return path.get_Length() > skip ? path.Substring(skip) : Base::String();
}

} // namespace

CMigrationFolderFilter::CMigrationFolderFilter(IFileSystem* fileSystem) : CDefaultFolderFilter(fileSystem) {}

Base::String CMigrationFolderFilter::DriveOf(const Base::String& path) {
    if (driveRoots.IsNull()) {
        driveRoots = Base::MakeSmart<Base::List<Base::String>>();
        if (Base::SmartPtr<IFileSystem::DriveList> drives = pFileSystem->GetDrives())
            for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
                if (!drive.IsNull() && Platform::CFileSystem::IsDrivePath(drive->get_Name()))
                    driveRoots->Add(drive->get_Name().TrimEnd(u"/"));
    }
    // "/" is seeded here because trimming turns a root drive into an empty string, which the loop
    // drops. It also catches absolute paths that lie on no listed drive, and all of them when the
    // drive list was null.
    std::vector<std::string> roots {"/"};
    for (const Base::String& root : *driveRoots)
        if (!root.IsNullOrEmpty())
            roots.push_back(root.ToUtf8());
    return Base::String::FromUtf8(Platform::CMountTable::DriveOf(roots, path.ToUtf8()));
}

bool CMigrationFolderFilter::IsOnSystemVolumeAndProtected(const Base::String& path, const Base::String& drive) const {
    return drive == u"/" && IsProtected(path);
}

// Wherever the homes are: on "/" or on a volume of their own, which holds them at its
// top level (a volume mounted inside a home is that user's data, and stays).
bool CMigrationFolderFilter::IsHome(const Base::String& path, const Base::String& drive) const {
    // With profilesfolder "/home", a drive mounted at "/home" passes, but one at "/home/ann/usb"
    // does not contain "/home", so its folders are not treated as homes.
    const bool homesOnDrive =
        drive == u"/" || (!profilesfolder.IsNullOrEmpty() && CProtectedFolders::IsWithin(profilesfolder, drive));
    return homesOnDrive && (CProtectedFolders::IsWithin(path, profilesfolder) || CProtectedFolders::IsWithin(path, systemprofile) ||
           CProtectedFolders::IsOtherUsersHome(path, profilesfolder, userprofile, systemprofile));
}

bool CMigrationFolderFilter::IsMakersFolder(const Base::String& topLevelName) {
    const Base::String name = topLevelName.ToLower();
    // Matched anywhere in the name, so that "Program Files (x86)" is caught too; the names in
    // kMakersFolders must match whole.
    if (name.IndexOf(u"program files") >= 0 || name.IndexOf(u"programfiles") >= 0)
        return true;
    for (const char16_t* folder : kMakersFolders)
        if (Base::String::EqualsIgnoreCase(name, folder))
            return true;
    return false;
}

bool CMigrationFolderFilter::IsSandbox(const Base::String& path) {
    // Only subfolders are counted, so files beside a lone "Sandbox" make no difference. A null
    // listing means no sandbox, and the folder is then taken.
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
    const Base::String drive = DriveOf(folder);
    if (IsOnSystemVolumeAndProtected(folder, drive) || IsHome(folder, drive))
        return 0;
    const Base::String below = BelowDrive(folder, drive);
    if (below.IsNullOrEmpty())
        return 1;
    const int slash = below.IndexOf(u'/');
    // For "/media/d/Windows/System32", below is "Windows/System32" and slash is 7, so "Windows" is
    // tested: whatever lies under a listed top-level folder is refused with it.
    if (IsMakersFolder(slash < 0 ? below : below.Substring(0, slash)))
        return 0;
    // Without a slash the folder is itself top-level; for deeper ones the test stops there, which
    // spares a file system call for each.
    return slash < 0 && IsSandbox(folder) ? 0 : 1;
}

} // namespace ZelvioLib
