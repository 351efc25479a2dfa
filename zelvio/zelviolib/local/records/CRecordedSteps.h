#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CTrash.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZelvioLib {

class CRecordReader;

// What an ended process's record (CStepRecord) says it had in flight, read from its
// text: the one reader of every record, this version's and the three kinds the
// previous version kept apart ("quolvex-staging 2" journals of copy folders,
// "quolvex-moved 1" and "2" records of set-aside versions, "quolvex-unfinished 1"
// records of files made under final names), which a later start still obeys.
//
// A last line cut short by the end of its process is left out. A line that cannot be
// read (cut short by a full volume, then appended to) makes the rest of the record
// suspect, as whatever it said is unknown: it may have named the volume the later lines
// lie on, or ended an entry begun before it. So after it only these lines count (each
// passed over but for one that begins within it): those that end entries (obeying less
// is safe), the volumes, and the versions away from their names (obeying them only
// makes a hidden version visible); none about files to remove (an unfinished file, a
// folder of copies, a copy's or a write's change time) is obeyed. An unfinished file
// still live at the first such line may have been finished there: its recorded writes
// are dropped, so that only its mark tells, never its change time; an announced file
// still live there may have been recorded as made or finished there: it is dropped.
class CRecordedSteps {
public:
    // What tells, at a later start, that a file or a folder is the one an entry names
    // (CRecordedVolumes finds out, and rewrites the entry's paths and identities to
    // what they are now).
    enum class Evidence {
        Identity, // its volume stayed mounted: device, number and birth as recorded
        Numbers,  // mounted again: its number and birth as recorded, on the device now
        Names,    // only its path and the unique names the program made: its volume
                  // numbers its entries anew at each mount, or is not known for sure
        Away,     // its volume is not mounted now: nothing of it can be looked at
    };
    // What stands where an entry lies now (CRecordedVolumes finds out): the volume it was
    // recorded on, shown to be it (or the path is on no recorded volume); nothing (the
    // volume is away); at the place of a volume known by its place, another volume, or
    // one that nothing shows to be it. Only on the volume shown to be it does what is
    // not found end the entry.
    enum class Presence { Shown, Away, Another, NotShown };
    // A mount of the recording process: of the volume `key` (Platform::CVolumeKeys).
    struct Volume {
        unsigned long long device = 0;
        bool keepsNumbers = false;
        std::string mount;
        std::string key;
        std::string mountPoint;
        std::string root;
        std::string type; // of a volume known by its place; empty where the line names none
    };
    // A folder copies were written in, with the marks they bear.
    struct CopyFolder {
        FileIdentity identity;
        std::string path;
        std::set<std::string> marks;
        Evidence evidence = Evidence::Identity;
        Presence presence = Presence::Shown;
    };
    // A version away from its own name. A folder identity of all zeroes: taken by path
    // (an earlier record that kept none, or a volume whose folders are known by path).
    struct Moved {
        FileIdentity atFolder;
        std::string at;
        FileIdentity nameFolder;
        std::string name;
        Evidence evidence = Evidence::Identity; // of the version at `at`
        Presence presence = Presence::Shown; // where `at` lies
    };
    // A file made under its final name, not finished; or (placed) a copy put at its final
    // name whose volume has not confirmed it.
    struct Unfinished {
        FileIdentity folder;
        std::string path;
        long long made = 0; // its change time when recorded; 0 in a record that kept none
        bool placed = false;
        Evidence evidence = Evidence::Identity;
        Presence presence = Presence::Shown;
        // Where its volume is mounted as two file systems now (Away): its path on each
        // (CRecordedVolumes::Place).
        std::vector<std::string> candidates;
    };
    // The user's version a copy put at its final name replaced, moved into the Trash
    // (where the Trash took it): by the copy's identity, for as long as the copy's entry
    // is live. Should the copy be taken back, the version goes back to its name.
    struct Replaced {
        // The version as the Trash took it (its identity, where it lies there, and what
        // tells it from a file trashed later under that name; a record of an earlier
        // version holds only the first two).
        CTrash::Trashed trashed;
        std::string aside; // where the replace left it before (should that move be lost)
    };
    // A file about to be made under its final name (its path is the key), not recorded
    // as made since.
    struct Announced {
        FileIdentity folder;
        long long when = 0; // the clock when it was announced (CVolumeClocks::Now)
        Evidence evidence = Evidence::Identity;
        Presence presence = Presence::Shown;
    };

    // Reads text; false when it is no record of this program's (then nothing in it is
    // obeyed).
    bool Parse(std::string_view text);

    std::string mark;  // the process's copy mark; empty for a record that kept none
    long long begun = 0;
    std::vector<CopyFolder> folders;
    CRemovalPolicy::RecordedCopies copies; // copies on volumes without birth times
    std::map<FileIdentity, Moved> moved;   // still away from their names
    std::map<FileIdentity, Unfinished> unfinished;
    std::map<FileIdentity, Replaced> replaced; // by the copy; only those of live copies count
    std::map<std::string, Announced> announced; // by path
    std::map<FileIdentity, long long> changed; // the change time the last write left
    std::vector<Volume> volumes; // the mounts lines name things on, in the order written
    bool damaged = false; // a line before the last could not be read

private:
    enum class Kind { Steps, Staging, Moved1, Moved2, Unfinished };

    bool ReadHeader(CRecordReader& in);
    // One line of the record's kind; false when it cannot be read.
    bool ReadLine(CRecordReader& in);
    bool ReadStepLine(CRecordReader& in);
    bool ReadStagingLine(CRecordReader& in);
    // The rest of a folder's line ("<folder> <mark> <path>") and of a copy's line
    // ("<device> <inode> <changed>").
    bool ReadFolderLine(CRecordReader& in);
    bool ReadCopyLine(CRecordReader& in);
    // The rest of a line, after its tag: a version away from its name (with its
    // folders' identities or without), an unfinished file (the same), the change
    // time a write left, the end of an entry of `entries`.
    bool ReadMoved(CRecordReader& in, bool withFolders);
    bool ReadUnfinished(CRecordReader& in, bool withFolder);
    // A copy put at its final name ("p"): "<file> <folder> <path> <made> <changed>".
    bool ReadPlaced(CRecordReader& in);
    // The version such a copy replaced ("t"): "<copy> <version> <path in the Trash>
    // <path before>", then, where it was read, " <size> <last write> <the Trash record's
    // path> <its deletion date>", then " <change time>" (a record of an earlier version
    // ends before it).
    bool ReadReplaced(CRecordReader& in);
    // An announced file ("a"), and the end of one ("n").
    bool ReadAnnounced(CRecordReader& in);
    bool ReadWithdrawn(CRecordReader& in);
    bool ReadChanged(CRecordReader& in);
    bool ReadVolume(CRecordReader& in);
    template <class Entries>
    static bool ReadEnded(CRecordReader& in, Entries& entries);
    bool ReadMovedLine(CRecordReader& in);
    bool ReadUnfinishedLine(CRecordReader& in);
    // The tags a line of the record's kind begins with (none for a staging journal's
    // folder lines).
    std::string_view Tags() const;
    // After a line that could not be read: whether the line at `in` is of a kind that
    // still counts then (see above).
    bool CountsAfterDamage(const CRecordReader& in) const;

    Kind kind_ = Kind::Steps;
    std::map<std::pair<std::string, FileIdentity>, std::set<std::string>> folderMarks_;
};

} // namespace ZelvioLib
