/*
 * Answers yes-or-no questions about folders and entries from their attributes, their file systems
 * and their path text, changing nothing on disk. Folder checks ask the file system for the
 * attributes at the moment of the call, while the entry check relies on those the entry already
 * carries. The volume and tree checks first establish whether the two file systems belong
 * together, then take one of two routes: local paths go through the volume locator, which sees
 * real mounts and links, and other paths are compared by drive name or as plain text.
 */
#include "zelviolib/operations/CFileOperationChecks.h"

#include "base/List.h"
#include "platform/VolumeLocator.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <string>
#include <vector>

namespace ZelvioLib {

namespace {

// The drive of another PC that holds path; empty when its drives cannot be read.
std::string DriveOf(IFileSystem* fileSystem, const Base::String& path) {
    Base::SmartPtr<IFileSystem::DriveList> drives = fileSystem->GetDrives();
    if (drives.IsNull())
        return std::string();
    std::vector<std::string> roots;
    for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
        if (!drive.IsNull() && !drive->get_Name().IsNullOrEmpty())
            roots.push_back(drive->get_Name().ToUtf8());
    if (path.IsNullOrEmpty())
        return std::string();
    // The roots gathered above leave out null and unnamed drives, so the result is one of the
    // named drives or empty.
    return Platform::CVolumeLocator::Locate(roots, path.ToUtf8()).root;
}

// path without trailing '/'s ("/" stays).
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool CFileOperationChecks::IsRealFolder(CFolder* folder) {
    if (folder == nullptr)
        return false;
    const DWORD attributes = folder->get_FileSystem()->GetFileAttributes_(folder->get_DirFullPath());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool CFileOperationChecks::IsLink(CFolder* folder) {
    if (folder == nullptr)
        return false;
    const DWORD attributes = folder->get_FileSystem()->GetFileAttributes_(folder->get_DirFullPath());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a path whose attributes
    // cannot be read would pass for a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool CFileOperationChecks::IsCopyableFile(CFolder* folder, CFileInfo* file) {
    return folder != nullptr && file != nullptr && (file->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

IFileSystem* CFileOperationChecks::LocalFileSystem(IFileSystem* fileSystem) {
    // Only one layer of wrapper is taken off. A null pointer passes through both casts and comes
    // out null.
    if (auto* wrapper = dynamic_cast<CExceptionlessFileSystem*>(fileSystem))
        fileSystem = wrapper->get_FileSystem();
    return dynamic_cast<CLocalFileSystem*>(fileSystem);
}

bool CFileOperationChecks::IsSamePc(IFileSystem* a, IFileSystem* b) {
    // Two separate local file system objects still count as one PC. A null on either side gives
    // false, even when both are null.
    return a != nullptr && (a == b || (LocalFileSystem(a) != nullptr && LocalFileSystem(b) != nullptr));
}

bool CFileOperationChecks::IsSameVolume(CFolder* source, CFolder* destination) {
    if (source == nullptr || destination == nullptr)
        return false;
    IFileSystem* fileSystem = source->get_FileSystem();
    // A rename runs on the source's file system, so both must be that one.
    if (fileSystem != destination->get_FileSystem())
        return false;
    if (LocalFileSystem(fileSystem) != nullptr) {
        Platform::VolumePath from;
        Platform::VolumePath to;
        // The mount point must match as well as the device: one device can be mounted at two
        // places, and a rename between them fails.
        return Platform::CVolumeLocator::LocateLocal(source->get_DirFullPath().ToUtf8(), from) &&
               Platform::CVolumeLocator::LocateLocal(destination->get_DirFullPath().ToUtf8(), to) &&
               from.device == to.device && from.root == to.root;
    }
    const std::string drive = DriveOf(fileSystem, source->get_DirFullPath());
    // Without the empty test, two paths whose drive is unknown would compare as equal.
    return !drive.empty() && drive == DriveOf(fileSystem, destination->get_DirFullPath());
}

bool CFileOperationChecks::IsWithinTree(IFileSystem* sourceFileSystem, const char16_t* sourcePath,
                                        IFileSystem* destFileSystem, const char16_t* destPath) {
    if (sourcePath == nullptr || destPath == nullptr || !IsSamePc(sourceFileSystem, destFileSystem))
        return false;
    std::string source = Base::String(sourcePath).ToUtf8();
    std::string dest = Base::String(destPath).ToUtf8();
    if (LocalFileSystem(sourceFileSystem) != nullptr) {
        // A link may lead into the tree under another name.
        source = Platform::CVolumeLocator::Resolve(source);
        dest = Platform::CVolumeLocator::Resolve(dest);
        if (source.empty() || dest.empty())
            return false;
    }
    source = WithoutTrailingSlash(source);
    dest = WithoutTrailingSlash(dest);
    // The root needs its own case: with source "/" and dest "/a", the separator test below would
    // look at dest[1], which is 'a', and answer false.
    if (source == "/" || dest == source)
        return true;
    // The character after the prefix must be a separator: for source "/a/b", "/a/b/c" is inside,
    // while "/a/bc" shares the prefix but has 'c' at index 4.
    return dest.size() > source.size() && dest.compare(0, source.size(), source) == 0 && dest[source.size()] == '/';
}

} // namespace ZelvioLib
