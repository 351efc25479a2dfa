#pragma once
#include "zelviolib/local/CProcessRecords.h"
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
// process and mark (one short append), not a file: copying many small files costs no
// more writes than copying one.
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
// ("<name>.set-aside"); reading one is bounded (CRemovalPolicy::kMaxJournalBytes).
//
// One instance per process, never destroyed (staging may go on while the process
// exits; the next start removes what the exit left); its operations may be called from
// any thread.
class CStagingJournal {
public:
    static CStagingJournal& Instance();

    // Locks the open staging file fd, the entry `name` of the open folder `folder`
    // (the descriptor the caller judged and made the file in; `folderPath` names it),
    // for this process and records that folder: its identity is read from the
    // descriptor, never from the path. Failures (no state folder, a volume without
    // locks) are logged once and leave the copy as it is: they only cost the clean-up
    // after a crash.
    void Hold(int fd, int folder, const std::string& folderPath, const std::string& name);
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

    // Records the open folder (at folderPath) with the mark of `name`, once per
    // folder and mark; `made` is the entry just made there, which the journal must
    // have been begun no later than. Takes lock_.
    void RecordFolder(int folder, const std::string& folderPath, const std::string& name, int made);
    // Creates and locks this process's journal, begun no later than the entry madeFd
    // was made; false when it cannot be had.
    bool OpenJournal(int madeFd);

    // A folder's mark and path as recorded for one identity.
    struct RecordedName {
        std::string mark;
        std::string path;
    };

    std::mutex lock_;
    CProcessRecords journal_;         // guarded by lock_: this process's journal
    // guarded by lock_: the records in the journal, by the folder's identity (looked up
    // before a record's text is made: most copies go to a folder already recorded)
    std::map<FileIdentity, std::vector<RecordedName>> recorded_;
};

} // namespace ZelvioLib
