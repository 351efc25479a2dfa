/*
 * Proposes a free folder name and picks a volume's display label, using only queries to the given
 * file system. Neither method changes anything on disk or keeps state between calls.
 */
#include "zelviolib/model/CFileSystemUtil.h"

#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

namespace {
constexpr const char16_t* kNewFolder = u"New Folder";
constexpr int kMaxNumber = 9999;
} // namespace

Base::String CFileSystemUtil::GetNewFolderName(IFileSystem* fileSystem, const char16_t* dirFullPath) {
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileSystem is NULL");
    if (Base::String::IsNullOrEmpty(dirFullPath))
        Base::Throw<Base::ArgumentNullException>(u"Argument DirFullPath is NULL or empty");
    if (!fileSystem->FolderExists(dirFullPath))
        return Base::String::Null();
    // Number 0 stands for the plain name, so up to 10000 candidates are probed, one FolderExists
    // call each.
    for (int i = 0; i <= kMaxNumber; ++i) {
        const Base::String name = i == 0 ? Base::String(kNewFolder) : Base::String::Format(u"%s (%d)", kNewFolder, i);
        if (!fileSystem->FolderExists(Platform::CFileSystem::Combine(dirFullPath, name)))
            return name;
    }
    return Base::String::Null();
}

Base::String CFileSystemUtil::GetOwnVolumeLabel(IFileSystem* fileSystem, const Base::String& root) {
    // A null result becomes an empty label, which the next test rejects.
    const Base::SmartPtr<Platform::CVolumeInformation> volume = fileSystem->GetVolumeInformation_(root);
    const Base::String label = volume.IsNull() ? Base::String() : volume->get_Name();
    // For root "/media/usb", the labels "/media/usb" and "usb" both give an empty result, while
    // "Backup" is returned.
    if (label.IsNullOrEmpty() || label == root || label == Platform::CUtil::GetStringAfterLastWack(root))
        return Base::String();
    return label;
}

} // namespace ZelvioLib
