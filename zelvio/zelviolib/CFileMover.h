#pragma once
#include <string>

namespace ZelvioLib {

// Moves that never replace what is already at the destination. Paths are the
// file system's bytes. Results are 0 or an errno value.
class CFileMover {
public:
    CFileMover() = delete;

    // Renames within one volume without replacing an existing entry (EEXIST when
    // there is one). Where the volume cannot refuse a replacement itself, a file is
    // moved by a hard link and an unlink, which refuses it just the same.
    static int Rename(const std::string& from, const std::string& to);

    // Moves a file to another volume: copies it (contents, permission bits and times)
    // under a temporary name beside the destination, flushes it to disk, renames it
    // into place without replacing, and only then deletes the original. On any
    // failure the original is untouched and nothing is left under the destination
    // name. Folders and links are not moved (EXDEV), as Windows moves do not.
    static int MoveAcrossVolumes(const std::string& from, const std::string& to);
};

} // namespace ZelvioLib
