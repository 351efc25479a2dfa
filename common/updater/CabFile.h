#pragma once
// Installs an update cabinet over the program folder, all or nothing.
//
// Every member is first unpacked beside its target under a temporary name (missing
// folders are made, 0755); only when all of them are whole does the swap start: each
// existing target is renamed to a backup name of the installer's own (hidden, never a
// member's name, and of a fixed length, so that a target whose name is as long as a
// name can be is replaced too) and the new file renamed into place.
// If any step fails, every replaced file comes back from its backup and every file
// and folder the install made is removed, so the program folder is as it was. When
// everything is in place the backups are deleted. The swap is recorded before it
// starts (CInstallJournal), so that the next run finishes or undoes it when this one
// is killed in its middle.
//
// The cabinet is checked before anything is touched. The whole cabinet fails for
// member names with "..", an absolute or drive name, a name given twice, a member
// whose target is a folder or a link, or whose folder is a file, a name flagged UTF-8
// that is not, a name of the installer's own, and for members that need more room
// than the folder's volume has free. A replaced file that is a regular file with one
// name, of the user the new file is for, lends it its mode (and its owner, when run as
// root); any other new file gets 0755 when the member is marked executable, else
// 0644. Run as root in a folder that another user owns, the installation and the
// recovery work in it with that user's file rights alone (CAsFolderOwner): what is
// made is theirs and never carries a set-user-id or set-group-id bit, and what the
// owner could not write (a folder of root's renamed in where a member goes, a record
// that points into one) fails the installation, which is then rolled back, or is left
// as it is by the recovery. Files get the member's date. Everything is done relative
// to the folder's descriptor, which the caller opened once; paths are never cut short.
#include "platform/ICanceled.h"
#include "platform/IProgress.h"
#include "updater/InstallJournal.h"

#include <cstdint>

#include <string>

namespace Updater {

class CCabFile {
public:
    // Installs the cabinet read from cabinetFd into the folder open as folderFd (which
    // stays the caller's), never reopened by its path; folder (absolute) names it in the
    // log. progress (may be null) gets Begin(member count) and the position of each
    // member as its unpacking starts. cancel (may be null) is
    // asked before each member and before the swap: once it answers yes, the folder is
    // put back as it was and false returned; the swap itself is not stopped. True when
    // every member is in place.
    // versions are recorded for a later run to learn which version the folder holds.
    static bool Extract(int folderFd, const std::string& folder, int cabinetFd, Platform::IProgress* progress,
                        Platform::ICanceled* cancel = nullptr, CInstallJournal::Versions versions = {});
    // Puts the folder open as folderFd (folder names it in the log) in order after a
    // run that ended in the middle of its work, from the record it left
    // (CInstallJournal): a run killed while staging leaves no
    // staged file and no folder it made; one killed in its swap is finished when every
    // new file was in place (the backups are removed) and otherwise undone (every
    // replaced file comes back from its backup and what the installation made goes).
    // Staged files (regular files with the staged files' own names, anywhere below
    // the folder; links and folders are left) are removed whether a record was left
    // or not. Only while holding the folder's lock (CFolderLock), which every run
    // holds from staging until its files stand at their names: then no living run has
    // staged files. Returns the version the folder now holds when the record told it,
    // else 0.
    static std::uint32_t Recover(int folderFd, const std::string& folder);
};

} // namespace Updater
