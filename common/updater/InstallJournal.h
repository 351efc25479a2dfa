#pragma once
// The record of an installation's swap, kept in the program folder while the swap
// runs, so that a run killed in its middle is finished or undone by the next one.
//
// Before the first file of the folder is moved, the installer writes which file goes
// where: for each member its folder, its name, whether a file stood there and the
// backup name that file is moved to, the staged file's name and identity, and the
// folders the installation made. The record counts only when it is whole (its last
// line "end"); once every new file stands at its name the line "swapped" is added.
// Then the backups are deleted and the record removed. A record without "swapped"
// means the swap may be half done: the next run puts every old file back.
//
// The record is a file of the installer's own name, which no cabinet member may have.
// It is only read while holding the folder's lock (CFolderLock).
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
    struct Contents {
        std::vector<Components> createdFolders; // in the order they were made
        std::vector<File> files;
        bool swapped = false;
    };

    enum class ReadResult {
        None,       // no record: no swap was under way
        Incomplete, // a record cut short: its writer died before any file was moved
        Odd,        // not a record the installer wrote (see Read)
        Whole,
    };

    // Writes the record of contents into the folder open as folderFd and makes it
    // durable; false when it cannot be written (nothing is left then).
    static bool Write(int folderFd, const Contents& contents);
    // Adds the line "swapped", durably.
    static bool MarkSwapped(int folderFd);
    // Reads the record. Odd: not a regular file of this user, larger than MaxBytes,
    // or a line that is not the installer's (names with '/', "." or "..", backup or
    // staged names not the installer's own).
    static ReadResult Read(int folderFd, Contents& contents);
    // Removes the record.
    static void Remove(int folderFd);
    // Moves an odd record out of the way, under FileName + ".odd".
    static void SetAside(int folderFd);
};

} // namespace Updater
