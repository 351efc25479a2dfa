#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

namespace ZelvioLib {

// Carries out the removals the program makes on its own, as CRemovalPolicy decides
// them: what a lost peer or an ended process left, a version a replace or a move took
// away from its name. An entry is deleted for good only when the program provably
// wrote it and nobody changed it since (CRemovalPolicy::IsUnchangedSinceWritten: the
// identity and the change time recorded when the program last wrote it); anything
// else goes to the Trash of its volume (CTrash, the user's home trash as
// $XDG_DATA_HOME/Trash), recorded under its own path or the one given. Where a volume
// has no Trash such an entry stays where it is.
//
// Stateless; any thread. Callers that race their own renames of the same name hold the
// name's lock across the call (CLocalFileSystem does).
class CRemover {
public:
    CRemover() = delete;

    // What the program recorded when it last wrote a file.
    struct Written {
        FileIdentity identity;
        long long changed = 0; // the change time then (ns since 1970); 0 when not known
        // When `changed` stops proving anything (CVolumeClocks::Now): a time read ahead
        // of the clock does only until the clock comes near it (ReadSettled).
        long long provesUntil = LLONG_MAX;
    };
    enum class Outcome { Deleted, Trashed, Left };

    // Removes the entry `name` of the open folder `folder` (which `path` names) when it
    // still is the file `written` names (device, inode, birth; never followed through a
    // link): for good when it is unchanged since, else into the Trash. A name that holds
    // another file now (or nothing) is left: ENOENT. 0 or the errno value (any other than
    // ENOENT logged here, once per process for each file, place and failure: a removal
    // tried again and refused alike says nothing new); outcome says what was done.
    static int Remove(int folder, const std::string& name, const std::string& path, const Written& written,
                      Outcome& outcome);
    // Deletes the entry for good only while it is the file `written` names, unchanged
    // since (a move's source once its copy stands at the destination); anything else is
    // left where it is: ENOENT when the name holds another file now (or nothing),
    // EBUSY when the file was changed since. 0 or the errno value.
    static int DeleteIfUnchanged(int folder, const std::string& name, const Written& written);
    // Takes back the folder `name` the caller has just made in the open folder `folder`,
    // only while it is still empty (whatever was put in it since keeps it). 0 or the
    // errno value.
    static int TakeBackMadeFolder(int folder, const std::string& name);
    // What a caller made itself, known by identity: the files it wrote (file takes the
    // record of one as Written keeps it, and is false for any other) and the folders it
    // made.
    struct Made {
        std::function<bool(const FileIdentity& file, Written& written)> file;
        std::function<bool(const FileIdentity& folder)> folder;
    };
    // Takes back the folder `name` of the open folder `folder` (which `path` names) that
    // the caller made and holds as `held` (opened without following links, and judged
    // made by the caller through it). Inside it, through descriptors: a file the caller
    // wrote and nobody changed since is deleted for good; a folder the caller made is
    // entered and removed once it is empty; anything else (a file a user saved into it
    // meanwhile, a copy changed since it was written, someone else's folder, whole)
    // goes to the Trash on its own. The first kMaxStagedFolderEntries entries are seen
    // to. The folder is then removed while the name still holds it and it is empty;
    // one that still holds anything (what the Trash would not take, what came in
    // meanwhile) goes whole to the Trash. ENOENT, nothing done, when the name holds
    // another entry now (or nothing). 0 or the errno value; outcome says what became of
    // the folder.
    static int TakeBackFolder(int folder, const std::string& name, const std::string& path, int held,
                              const Made& made, Outcome& outcome);
    // Moves the entry into the Trash, never deleting it; recordedAs as CTrash takes it.
    // 0 or the errno value (Platform::kErrnoTrashRefused where the entry's file system
    // has a Trash but none that a rename reaches takes it); trashUsable false when the
    // volume has no Trash.
    static int Trash(int folder, const std::string& name, const std::string& path, bool& trashUsable,
                     const std::string& recordedAs = std::string(), std::string* deposited = nullptr);
    // Trash's answer for an entry the caller removes on the user's behalf (a deletion,
    // a replaced version): whether deleting it for good may take the Trash's place. Only
    // a volume without a Trash, or a Trash merely out of room for an empty file.
    static bool MayDeleteInstead(int trashError, bool trashUsable, int folder, const std::string& name);
    // Moves the entry into the Trash as Trash does, or deletes it for good where
    // MayDeleteInstead allows. 0 or the errno value. `deposited`, when given, receives
    // where it lies in the Trash (empty when it was deleted).
    static int TrashOrDelete(int folder, const std::string& name, const std::string& path,
                             const std::string& recordedAs = std::string(), std::string* deposited = nullptr);
    // Deletes the folder `name` of the open folder `folder` (which `path` names) for
    // good, with everything in it, while that name still is the folder `held` (the
    // caller's descriptor of it, opened without following links, on which the caller
    // decided the removal). The tree is emptied through `held`: links inside are removed,
    // never followed, and nothing is deleted when the tree reaches into another volume
    // (EXDEV) or holds an entry that may not go. The emptied folder is then removed
    // while its name still holds it. With maxEntries above 0, a tree of more entries is
    // left whole (EFBIG), and `entries` is how many it holds (0 when not counted).
    // ENOENT, nothing deleted, when the name holds another entry now (or nothing).
    // 0 or the errno value.
    static int RemoveFolder(int folder, const std::string& name, const std::string& path, int held,
                            std::int64_t maxEntries, std::int64_t& entries);
    // What the open file fd is now, as Written records it; false when unreadable.
    static bool ReadWritten(int fd, Written& written);
    // ReadWritten before a step whose end relies on the change time to prove the file
    // unchanged since (a move's copy, then the removal of its source): a time still
    // within its volume's unit (CRemovalPolicy::JudgeChangeTime) is waited out and read
    // again, so that every write after the read moves it; what was written before is
    // in what the step reads after this. A time that keeps moving (the file is being
    // written) proves nothing (changed 0). A file nobody wrote within the unit costs
    // no wait. False when unreadable.
    static bool ReadSettled(int fd, Written& written);
};

} // namespace ZelvioLib
