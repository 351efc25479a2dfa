#pragma once
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/FileIdentity.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ZelvioLib {

// Keeps the temporary files this process writes copies into from outliving it.
//
// While a staged copy is written its descriptor holds a lock on it (flock), which the
// system drops when the process ends in whatever way, and the folder it lies in is
// recorded, with the mark its name bears (CStagingNames), in this process's journal, a
// file in the program's state folder ($XDG_STATE_HOME/vantrel/quolvex/staging) that
// the process itself holds locked for its whole life. A folder is recorded once per
// mark while copies of ours lie in it (one short append), not a file: copying many
// small files costs no more writes than copying one. On a volume that keeps no birth
// times each copy is recorded too, by its identity (device, inode) and change time,
// before it gets its name: there that is what proves it ours.
//
// The journal stays bounded however long the process lives and however many folders
// it touches: a folder's record lapses once no copy of ours it recorded is left there
// (each was put in place or deleted: Release), and once lapsed records fill most of
// the journal it is replaced, at once, by one of the live records only
// (CProcessRecords::Rewrite). A copy that is not released (its file system let go of
// it while it was still a copy) keeps its folder's record for the life of the process.
//
// A folder made under a staging name (a folder copied in to replace a file, filled and
// only then renamed into place) is recorded the same way, in the folder that holds it.
//
// RemoveAbandoned, run when the program starts and when a run begins, takes each
// journal whose process has ended (its lock is free), and removes from each folder
// it names, when that folder still is the recorded one (device, inode and birth
// time), what CRemovalPolicy lets go: copies bearing a recorded mark, made after the
// journal was begun, that nobody holds, still the file checked when unlinked, and
// staged folders bearing such a mark, whole (through descriptors: a link inside is
// removed, never followed; a mount inside, or a tree larger than
// CRemovalPolicy::kMaxStagedFolderEntries, keeps the folder). Each removal is logged;
// the journal is then deleted. A recorded folder that was renamed or moved since is
// not looked for: its path leads elsewhere or nowhere, and nothing in it is touched. A journal that is not a regular
// file of this user, is oversized or does not parse is logged and set aside
// ("<name>.set-aside"); reading one is bounded (CRemovalPolicy::kMaxJournalBytes). A
// journal whose process lives is never read nor set aside. A copy that
// CRemovalPolicy::JudgeAbandoned sends to the Trash (on a volume without birth times,
// written after it was recorded) goes to the Trash of its volume.
//
// One instance per process, never destroyed (staging may go on while the process
// exits; the next start removes what the exit left); its operations may be called from
// any thread.
class CStagingJournal {
public:
    static CStagingJournal& Instance();

    // Locks the open staging file fd, whose identity is `copy`, for this process and
    // records it in the open folder `folder` (the descriptor the caller judged and
    // makes the file in; `folderPath` names it) as the entry `name`: the folder's
    // identity is read from the descriptor, never from the path. Called before the
    // file gets its name where the volume allows it, else just after it was made; a
    // held copy stays recorded until Release.
    // False when someone else holds the file (a clean-up is taking it): it is no copy
    // of ours to write; heldAlready: this process holds it through another descriptor
    // (a copy of ours opened again), which is no one else. A volume without locks (where no clean-up can hold anything
    // either) and a journal that cannot be had are logged once and leave the copy
    // held as far as the volume allows: they only cost the clean-up after a crash.
    bool Hold(int fd, int folder, const std::string& folderPath, const std::string& name, const FileIdentity& copy,
              bool heldAlready = false);
    // The same for a copy its maker does not release: held as far as it can be, its
    // folder's record kept for the life of the process.
    void Hold(int fd, int folder, const std::string& folderPath, const std::string& name);
    // The copy held under identity `copy` stands at its final name, or is gone: its
    // record may lapse (see above).
    void Release(const FileIdentity& copy);
    // Records the folder `name` just made under a staging name in the open folder
    // `folder` (at folderPath), so that the next start removes it, whole, when this
    // process ends before the folder was renamed into place. Other names are ignored.
    void RecordStagedFolder(int folder, const std::string& folderPath, const std::string& name);

    // Removes what ended processes left (see above), and the unfinished files of their
    // peer sessions (CUnfinishedFiles), once the versions of users' files they had
    // moved aside are back at their names or in the Trash (CSetAsides); the number of
    // files removed.
    // stateHome empty: the user's ($XDG_STATE_HOME).
    static int RemoveAbandoned(const std::string& stateHome = std::string());

    // The folder of the journals below a state folder.
    static std::string JournalFolder(const std::string& stateHome);

private:
    CStagingJournal();
    ~CStagingJournal() = delete;
    CStagingJournal(const CStagingJournal&) = delete;
    CStagingJournal& operator=(const CStagingJournal&) = delete;

    // A folder's mark and path as recorded for one identity, with the record's line
    // and the copies that keep it; a record of a staged folder is kept for the life of
    // the process.
    struct RecordedName {
        std::string mark;
        std::string path;
        std::string line;
        std::size_t copies = 0;
        bool kept = false;
    };
    // A held copy: its folder's record, and its own line where it has one.
    struct HeldCopy {
        FileIdentity folder;
        std::string mark;
        std::string path;
        std::string line;
        std::size_t holds = 0;
    };

    // Records the open folder (at folderPath) with the mark of `name`, once per
    // folder and mark while it lives; `made` is the entry just made there, which the
    // journal must have been begun no later than; `copy`, when given, the copy that
    // keeps the record until it is released. Takes lock_.
    void RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made,
                      const FileIdentity* copy);
    // Creates and locks this process's journal, begun no later than the entry madeFd
    // was made; false when it cannot be had.
    bool OpenJournal(int madeFd);
    // Appends a line; false when it was not written (nothing of it is). Holds lock_.
    bool Append(const std::string& line);
    // In a process forked from this one's maker: forgets the parent's records, which
    // are in the parent's journal. Holds lock_.
    void DropParentsSteps();
    // Lets a record lapse from the journal's live text; replaces the journal once
    // lapsed records fill most of it. Holds lock_.
    void Lapse(std::size_t bytes);

    std::mutex lock_;
    CProcessRecords journal_;         // guarded by lock_: this process's journal
    // guarded by lock_: the live records in the journal, by the folder's identity
    // (looked up before a record's text is made: most copies go to a folder already
    // recorded)
    std::map<FileIdentity, std::vector<RecordedName>> recorded_;
    std::map<FileIdentity, HeldCopy> held_; // guarded by lock_: the copies held, by identity
    std::size_t written_ = 0;   // guarded by lock_: bytes in the journal
    std::size_t liveBytes_ = 0; // guarded by lock_: bytes of the live records' lines
    bool noLocks_ = false;      // guarded by lock_: a volume without locks was logged
};

} // namespace ZelvioLib
