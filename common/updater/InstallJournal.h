#pragma once
// The record of an installation, kept in the program folder from the start of its
// staging to the end of its swap, so that a run killed in its middle is finished or
// undone by the next one.
//
// When staging starts, the installer begins the record with the version installed
// and the one being installed; each folder it makes is added before it is made.
// Before the first file of the folder is moved, it adds which file goes where: for
// each member its folder, its name, whether a file stood there and the backup name
// that file is moved to, the staged file's name and identity; then the line "end".
// The swap counts only when the record is whole (its last line "end"); once every
// new file stands at its name the line "swapped" is added. Then the backups are
// deleted and the record removed. A record without "end" means no file was moved:
// the next run removes what was staged and the folders the run made. A whole record
// without "swapped" means the swap may be half done: the next run puts every old
// file back.
//
// The record is a file of the installer's own name, which no cabinet member may have.
// It is only read while holding the folder's lock (CFolderLock). Root and the
// folder's owner both install into the folder, so a record either wrote is the
// installer's own to the other. Root works in a user's folder as its owner
// (CAsFolderOwner): every call here is then made as the owner, and the record is theirs.
#include <cstdint>
#include <string>
#include <vector>

namespace Updater {

class CInstallJournal {
public:
    // The record's name in the program folder.
    static constexpr const char* FileName = ".upd-journal";
    // A record larger than this was not written by the installer.
    static constexpr std::int64_t MaxBytes = 16 << 20;

    using Components = std::vector<std::string>;

    // One member of the installation.
    struct File {
        Components parent; // its folder below the program folder
        std::string name;
        bool existed = false;
        std::string backup; // where the replaced file waits (existed only)
        std::string temp;   // the staged new file's name
        std::uint64_t device = 0, inode = 0; // the staged new file
    };
    // The version the folder held before the installation and the one it installs;
    // 0 when not known.
    struct Versions {
        std::uint32_t from = 0, to = 0;
    };
    struct Contents {
        std::vector<Components> createdFolders; // in the order they were made
        std::vector<File> files;
        Versions versions;
        bool swapped = false;
    };

    enum class ReadResult {
        None,       // no record: no swap was under way
        Incomplete, // a record without "end": its writer died before any file was moved;
                    // the contents hold the folders it recorded
        Odd,        // not a record the installer wrote (see Read)
        Whole,
    };

    // Begins a record of an installation of versions in the folder open as folderFd,
    // durably; false when one is there or it cannot be written.
    static bool Begin(int folderFd, Versions versions);
    // Adds a folder the installation is about to make, durably.
    static bool AddFolder(int folderFd, const Components& folder);
    // Adds the files of contents and the line "end", durably.
    static bool AddFiles(int folderFd, const Contents& contents);
    // Writes the whole record of contents at once; false when it cannot be written
    // (nothing is left then).
    static bool Write(int folderFd, const Contents& contents);
    // Adds the line "swapped", durably.
    static bool MarkSwapped(int folderFd);
    // Reads the record. Odd: not a regular file of this user, root or (read by root)
    // the folder's owner, larger than MaxBytes,
    // or a line that is not the installer's (names with '/', "." or "..", backup or
    // staged names not the installer's own).
    static ReadResult Read(int folderFd, Contents& contents);
    // Removes the record.
    static void Remove(int folderFd);
    // Moves an odd record out of the way, under FileName + ".odd".
    static void SetAside(int folderFd);
};

} // namespace Updater
