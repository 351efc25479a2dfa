#pragma once

namespace ZelvioLib {

class CFileInfo;
class CFolder;
class IFileSystem;

// The questions file operations ask about their folders and entries. None keeps
// state.
class CFileOperationChecks {
public:
    CFileOperationChecks() = delete;

    // True for a folder that exists and is a folder, not a symbolic link: links are
    // never entered.
    static bool IsRealFolder(CFolder* folder);
    // True for a folder whose path is a symbolic link (to anything, or to nothing).
    static bool IsLink(CFolder* folder);
    // True for an entry of a folder that is not a symbolic link.
    static bool IsCopyableFile(CFolder* folder, CFileInfo* file);
    // True when both folders lie on one mounted volume of one PC, so that an entry
    // moves between them by a rename. On this PC that is the same device and mount
    // point; on the connected one, the same drive.
    static bool IsSameVolume(CFolder* source, CFolder* destination);
    // True when the folder destPath is the folder sourcePath itself or lies inside
    // its tree, both on the same PC (links resolved on this PC).
    static bool IsWithinTree(IFileSystem* sourceFileSystem, const char16_t* sourcePath, IFileSystem* destFileSystem,
                             const char16_t* destPath);

private:
    // The local file system behind fileSystem (itself or the one an exception-free
    // wrapper wraps); null for another PC's.
    static IFileSystem* LocalFileSystem(IFileSystem* fileSystem);
    static bool IsSamePc(IFileSystem* a, IFileSystem* b);
};

} // namespace ZelvioLib
