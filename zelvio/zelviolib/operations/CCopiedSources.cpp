/*
 * Keeps a record of what a move copied and later compares the source with it. AddFile and
 * AddFolder fill two containers keyed by source path; IsAsCopied takes the tree check for a
 * recorded folder and the file check for anything else, and the tree check puts each listed file
 * through that same file check. The lock covers just the container accesses and is never held
 * across a file system call, so a slow peer does not hold up another thread's recording.
 */
#include "zelviolib/operations/CCopiedSources.h"

#include "base/List.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <vector>

namespace ZelvioLib {

namespace {

// Keys compare exactly, so a path in other letter case is another key and counts as not copied.
std::u16string Key(const Base::String& path) { return std::u16string(path.View()); }

// Call it straight after the failed call, while GetLastError still tells of that failure.
Base::String CannotRead(IFileSystem* fileSystem, const Base::String& path) {
    const DWORD error = fileSystem->GetLastError();
    if (error == 0)
        return Base::String::Format(u"%s cannot be read", path);
    return Base::String::Format(u"%s cannot be read: %s", path, Platform::DescribeWin32Error(error));
}

} // namespace

void CCopiedSources::AddFile(IFileSystem* fileSystem, const Base::String& sourcePath, const CFileInfo& copied) {
    Copied entry;
    entry.size = copied.get_Size();
    entry.lastWrite = CFileTime::ToTicks(copied.get_LastWriteTime());
    entry.creation = CFileTime::ToTicks(copied.get_CreationTime());
    entry.attributes = copied.get_Attributes();
    entry.stamped = fileSystem->GetChangeStamp(sourcePath, entry.stamp);
    std::lock_guard<std::mutex> guard(lock_);
    // A path recorded twice keeps the later entry.
    files_[Key(sourcePath)] = entry;
}

void CCopiedSources::AddFolder(const Base::String& sourcePath) {
    std::lock_guard<std::mutex> guard(lock_);
    folders_.insert(Key(sourcePath));
}

bool CCopiedSources::IsFolder(const Base::String& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return folders_.count(Key(path)) != 0;
}

bool CCopiedSources::IsAsCopied(IFileSystem* fileSystem, const Base::String& path, Base::String& why) const {
    if (IsFolder(path))
        return IsTreeAsCopied(fileSystem, path, why);
    const Base::SmartPtr<CFileInfo> now = fileSystem->GetFileInfo(path);
    return IsFileAsCopied(fileSystem, path, now.get(), why);
}

bool CCopiedSources::IsFileAsCopied(IFileSystem* fileSystem, const Base::String& path, const CFileInfo* now,
                                    Base::String& why) const {
    if (now == nullptr) {
        why = CannotRead(fileSystem, path);
        return false;
    }
    Copied copied;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = files_.find(Key(path));
        if (found == files_.end()) {
            why = Base::String::Format(u"%s was not copied", path);
            return false;
        }
        // Taken out by value, so that the lock is released before the change stamp is read.
        copied = found->second;
    }
    const bool regular = (now->get_Attributes() & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    IFileSystem::ChangeStamp stamp;
    // The stamp is read last, only when everything else matches; where one was recorded, failing
    // to read it now counts as a change.
    if (regular && now->get_Size() == copied.size && CFileTime::ToTicks(now->get_LastWriteTime()) == copied.lastWrite &&
        CFileTime::ToTicks(now->get_CreationTime()) == copied.creation && now->get_Attributes() == copied.attributes &&
        (!copied.stamped || (fileSystem->GetChangeStamp(path, stamp) && stamp == copied.stamp)))
        return true;
    why = Base::String::Format(u"%s changed after it was copied", path);
    return false;
}

// Checks what is there now: a copied file that has since gone from the source does not make the
// tree differ.
bool CCopiedSources::IsTreeAsCopied(IFileSystem* fileSystem, const Base::String& root, Base::String& why) const {
    std::vector<Base::String> folders {root};
    while (!folders.empty()) {
        const Base::String folder = folders.back();
        folders.pop_back();
        if (!IsFolder(folder)) {
            why = Base::String::Format(u"the folder %s was not copied", folder);
            return false;
        }
        const Base::SmartPtr<IFileSystem::FileInfoList> files = fileSystem->GetFiles(folder);
        // Not asked for once the file listing failed, so that CannotRead reports the error of that
        // listing.
        const Base::SmartPtr<IFileSystem::FileInfoList> subFolders =
            files.IsNull() ? nullptr : fileSystem->GetSubFolders(folder);
        if (subFolders.IsNull()) {
            why = CannotRead(fileSystem, folder);
            return false;
        }
        for (const Base::SmartPtr<CFileInfo>& file : *files)
            if (!IsFileAsCopied(fileSystem, Platform::CFileSystem::Combine(folder, file->get_Name()), file.get(), why))
                return false;
        for (const Base::SmartPtr<CFileInfo>& subFolder : *subFolders)
            folders.push_back(Platform::CFileSystem::Combine(folder, subFolder->get_Name()));
    }
    return true;
}

} // namespace ZelvioLib
