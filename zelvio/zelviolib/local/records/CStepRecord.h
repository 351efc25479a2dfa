#pragma once
#include "platform/VolumeKeys.h"
#include "zelviolib/local/records/CProcessRecords.h"

#include <cstddef>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZelvioLib {

// The one record of everything this process has in flight on users' volumes, so that
// whatever an abrupt end of it leaves there is put right by the next start
// (CAbandonedSteps): the folders it writes copies in (CStagingJournal), the versions of
// users' files it moves away from their names for a moment (CSetAsides), the files the
// peer makes under their final names (CUnfinishedFiles). One file, one format, one
// reader (CRecordedSteps), one compaction.
//
// The record is this process's "<pid>-<begun>.record" in the program's state folder
// (Folder), held locked for the process's life (CProcessRecords):
//   "quolvex-record 1 <mark> <begun>\n"   the process's copy mark (CStagingNames) and
//                                         when the record was begun (ns since 1970)
// then one line per step, each naming a file by its identity "<device> <inode>
// <birth>" (birth 0 where the volume keeps none) and a path as "<length> <path>" (any
// byte), a folder by its identity and path, each volume those lie on by what names it
// again once it was unmounted (a device number does not survive that, nor on vfat and
// exFAT an entry's number), written before the first line that names something on it:
//   "v <device> <keeps> <mount> <key> <mount point> <root> [<type>]"  the mount
//                                     <mount> of that device at <mount point> is of the
//                                     volume <key>, the folder <root> of its file system
//                                     (Platform::MountedVolume); <keeps> 1 when it
//                                     numbers its entries alike at every mount; <type>,
//                                     the mount's file-system type, only for a volume
//                                     known by its place (what tells another volume
//                                     mounted there apart from it; lines written before
//                                     it was recorded have none); the texts as
//                                     "<length> <text>"
//   "d <folder> <mark> <path>"        copies bearing mark are written in that folder
//   "c <device> <inode> <changed>"    a copy on a volume without birth times, as its
//                                     last write left it (change time, ns)
//   "m <file> <folder> <at> <folder> <name>"  the version lies (or is about to lie) at
//                                     `at`; its own name is `name`
//   "r <file>"                        that version is at a name of its own again
//   "a <folder> <when> <path>"        a file the peer is about to make under its final
//                                     name, announced when the clock read <when> (ns)
//   "n <path>"                        that file was not made, or was taken back
//   "u <file> <folder> <path> <made>" the file the peer made under its final name (which
//                                     ends its announcement), its change time <made> when
//                                     recorded (an earlier version wrote no <made>)
//   "w <file> <changed>"              the last write of it left it so
//   "f <file>"                        it is finished (or no longer this process's)
//   "p <file> <folder> <path> <made> <changed>"  a copy this process put (or is about to
//                                     put) at its final name, made when the clock read
//                                     <made>, its change time <changed> there; no flush
//                                     has confirmed it on its device yet ("f" when one
//                                     has, or its take-back is); a "w" line after it
//                                     gives the change time the rename left
//
// Each step is an entry keyed by its kind and the identity it names: Put makes a line
// the entry's live text (appending it), End ends the entry (appending the line that
// says so, when the kind has one). A step that needs its record gets the error when
// the line cannot be written, and is then not taken. Once the record has grown past
// kCompactAfter and is mostly ended entries it is replaced, at once, by the header
// and the live lines (CProcessRecords::Rewrite): it stays as small as the steps under
// way, however long the process lives.
//
// One instance per process, never destroyed (steps may still be taken while the
// process exits); any thread. Callers keep their own view of their steps; in a process
// forked from the one that began the record, the parent's entries are dropped.
class CStepRecord {
public:
    static constexpr std::size_t kCompactAfter = 64 * 1024;
    static constexpr std::string_view kSuffix = ".record";

    static CStepRecord& Instance();
    // The folder of the records below a state folder (empty: the user's,
    // $XDG_STATE_HOME).
    static std::string Folder(const std::string& stateHome);
    // "<device> <inode> <birth>", as lines name a file or a folder.
    static std::string IdentityText(unsigned long long device, unsigned long long inode, long long birth);
    // "<length> <path>".
    static std::string PathText(const std::string& path);

    // Where something a line names lies: the entry `name` of the open folder `folder`
    // (AT_FDCWD and a path; a descriptor and "" for the descriptor's own).
    struct On {
        int folder;
        const char* name;
    };
    // Makes `line` the live text of the entry `key` (in place of the one it had) and
    // appends it to the record, opened first when it is not (begun no later than the
    // birth of madeFd, the entry the line names when it was just made; -1 for none).
    // The volumes of `places` are recorded before it, once per mount ("v" lines; a
    // place whose volume cannot be told is named by its path alone). 0, or the errno
    // value with which it could not be written: then the record and the entry are as
    // they were.
    int Put(const std::string& key, const std::string& line, int madeFd = -1, std::initializer_list<On> places = {});
    // Ends the entry `key`: it leaves the live text, and endLine, when not empty, is
    // appended. Nothing for a key with no live entry. 0, or the errno value with which
    // endLine could not be written (a full state folder): then the entry stays live, as
    // the record on the device still has it, and a start after this process obeys it.
    int End(const std::string& key, const std::string& endLine = std::string());
    // End of each of `keys` with its end line, appended in one write. 0, or the errno
    // value with which they could not be: then every one stays live.
    int EndAll(const std::vector<std::pair<std::string, std::string>>& keysAndEndLines);
    // A record's text holding only the live entries of `keys` (with the header and the
    // volumes' lines they may name): what an ended process with just those steps in
    // flight would have left, for a reader to judge them now.
    std::string LiveText(const std::vector<std::string>& keys);

private:
    CStepRecord();
    ~CStepRecord() = delete;
    CStepRecord(const CStepRecord&) = delete;
    CStepRecord& operator=(const CStepRecord&) = delete;

    // This process's record, opened (again, after a failure or in a forked child) when
    // it is not; 0 or the errno value. Holds lock_.
    int Open(int madeFd);
    // Appends line; 0 or the errno value. Holds lock_.
    int Append(const std::string& line);
    // Replaces the record by its live text once it is mostly ended entries. Holds lock_.
    void CompactIfWorth();
    // Appends the line of `volume` once per mount, as the live entry that stays for the
    // life of the process; 0 or the errno value. Holds lock_.
    int RecordVolume(const Platform::MountedVolume& volume);

    std::mutex lock_;
    CProcessRecords record_;                  // guarded by lock_
    std::string header_;                      // guarded by lock_
    std::size_t written_ = 0;                 // guarded by lock_: bytes in the record
    std::size_t liveBytes_ = 0;               // guarded by lock_: bytes of the live lines
    std::map<std::string, std::string> live_; // guarded by lock_: the live lines, by key
};

} // namespace ZelvioLib
