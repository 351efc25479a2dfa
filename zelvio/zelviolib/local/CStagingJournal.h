#pragma once
#include <mutex>
#include <set>
#include <string>
#include <utility>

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
// RemoveAbandoned, run when the program starts and when a run begins, takes each
// journal whose process has ended (its lock is free), and removes from each folder
// it names, when that folder still is the recorded one (device, inode and birth
// time), what CRemovalPolicy lets go: copies bearing a recorded mark, made after the
// journal was begun, that nobody holds, still the file checked when unlinked. Each
// removal is logged; the journal is then deleted. A journal that is not a regular
// file of this user, is oversized or does not parse is logged and set aside
// ("<name>.set-aside"); reading one is bounded (CRemovalPolicy::kMaxJournalBytes).
//
// One instance per process, never destroyed (staging may go on while the process
// exits; the next start removes what the exit left); its operations may be called from
// any thread.
class CStagingJournal {
public:
    static CStagingJournal& Instance();

    // Locks the open staging file fd (at path) for this process and records its
    // folder. Failures (no state folder, a volume without locks) are logged once and
    // leave the copy as it is: they only cost the clean-up after a crash.
    void Hold(int fd, const std::string& path);

    // Removes what ended processes left (see above), and the unfinished files of their
    // peer sessions (CUnfinishedFiles); the number of files removed.
    // stateHome empty: the user's ($XDG_STATE_HOME).
    static int RemoveAbandoned(const std::string& stateHome = std::string());

    // The folder of the journals below a state folder.
    static std::string JournalFolder(const std::string& stateHome);

private:
    CStagingJournal() = default;
    ~CStagingJournal() = delete;
    CStagingJournal(const CStagingJournal&) = delete;
    CStagingJournal& operator=(const CStagingJournal&) = delete;

    // Creates and locks this process's journal, begun no later than the copy heldFd
    // was made; false when it cannot be had.
    bool OpenJournal(int heldFd);
    // Appends a folder record; false when it could not be written.
    bool Record(const std::string& folder, const std::string& mark);

    std::mutex lock_;
    int journal_ = -1;                // guarded by lock_
    std::string journalPath_;         // guarded by lock_
    bool failed_ = false;             // guarded by lock_: the journal cannot be had
    // guarded by lock_: the folders and marks in the journal
    std::set<std::pair<std::string, std::string>> recorded_;
};

} // namespace ZelvioLib
