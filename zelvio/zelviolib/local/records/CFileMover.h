#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <functional>
#include <sys/stat.h>
#include <string>

namespace ZelvioLib {

// Moves that never replace what is already at the destination. Entries are names in
// open folders (or paths with AT_FDCWD), the file system's bytes. Results are 0 or an
// errno value.
class CFileMover {
public:
    CFileMover() = delete;

    // The calls a rename is made of; each returns 0 or -1 with errno set, as the
    // system's do. Tests put in volumes that refuse some of them.
    struct RenameCalls {
        int (*renameNoReplace)(int fromFolder, const char* from, int toFolder, const char* to);
        int (*link)(int fromFolder, const char* from, int toFolder, const char* to);
        int (*unlink)(int folder, const char* name);
        int (*rename)(int fromFolder, const char* from, int toFolder, const char* to);
    };
    static const RenameCalls& SystemCalls();

    // Renames within one volume without replacing an existing entry (EEXIST when
    // there is one). Where the volume cannot refuse a replacement itself, a file is
    // moved by a hard link and an unlink, which refuses it just the same; where it
    // has no hard links either, and for a folder (EINVAL for one moved into itself),
    // the name is checked to be free before a plain rename.
    static int Rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                      const RenameCalls& calls = SystemCalls());
    static int Rename(const std::string& from, const std::string& to, const RenameCalls& calls = SystemCalls());

    // Told, before a move across volumes removes its source, the identity of the copy
    // that now stands at the destination; an errno value keeps the source and takes the
    // copy back, failing the move with it.
    using BeforeRemovingSource = std::function<int(const FileIdentity& copy)>;
    // Moves a file to another volume: copies it (contents, permission bits and times)
    // under a temporary name beside the destination, flushes it to disk, renames it
    // into place without replacing, and only then removes the original (CRemover), and
    // only while it still is the file copied, unchanged since the copy began: one the
    // user changed or saved anew meanwhile stays, and so does the copy, the move
    // failing with EBUSY. Its change time proves that (CRemover::ReadSettled: a file
    // written within its volume's time unit before the move waits that unit out first,
    // at most a few seconds); where the kernel does not stamp the source's times (FUSE
    // and network volumes) the source is also read again and compared with the copy.
    // On any other failure the original is untouched and nothing is left under the
    // destination name. Folders and links are not moved (EXDEV), as Windows moves do
    // not. The temporary copy is recorded under `toFolderPath`, the path of `toFolder`.
    static int MoveAcrossVolumes(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                                 const std::string& toFolderPath,
                                 const BeforeRemovingSource& beforeRemovingSource = nullptr);

private:
    // A plain rename once the name `to` is seen free; EEXIST when it is not.
    static int RenameIfFree(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                            const RenameCalls& calls);
    // Whether the folder `name` of the open folder `folder` must not be renamed by a
    // plain rename: its volume's driver loses what a renamed folder holds (or it cannot
    // be told).
    static bool LosesRenamedFolders(int folder, const std::string& name);
    // Whether the open folder is the folder `moved` (as fstat reads it) or lies in it.
    static bool IsWithin(int folder, const struct stat& moved);
};

} // namespace ZelvioLib
