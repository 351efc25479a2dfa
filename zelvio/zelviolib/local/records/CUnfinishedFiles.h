#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CProcessRecords.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace ZelvioLib {

// Keeps the files the peer makes here under their final names from outliving a crash
// of this process half-written.
//
// While such a file is written (from the open that made it until the peer closes it
// as finished) its descriptor holds a lock on it (flock, dropped by the system when
// the process ends in whatever way), the file bears this process's mark
// (CStagingNames::ProcessMark) in its extended attribute kMarkAttribute, and it is
// recorded, with its identity (device, inode, birth time) and path, and with the change
// time each write of this process left it with, in this process's record of
// unfinished files: a file beside the staging journals
// (CStagingJournal::JournalFolder, "<pid>-<begun>.unfinished") that the process holds
// locked for its whole life. Finishing takes the mark off and records that the file
// is done. Nothing is synced to disk: the records have to outlive the process, not
// the system. Per file that costs the lock, two attribute calls and two short
// appends; the record is replaced (CProcessRecords::Rewrite, at once) with only the
// unfinished files once finished ones fill most of it, so it stays small however many
// files a run makes.
//
// RemoveAbandoned (run with CStagingJournal::RemoveAbandoned) takes each record whose
// process has ended and removes every file still recorded unfinished, when the name
// still holds that very file and CRemovalPolicy::IsAbandonedUnfinished lets it go: a
// regular file of this user with one link, born after the record was begun, still
// bearing the ended process's mark, held by nobody. It is unlinked when its change
// time is the one the last recorded write left; one changed since (a user who
// appended to it after the process ended) goes to the Trash (CRemover). A file the mark is off (finished,
// or the mark never set because the volume keeps no attributes), one put under the
// name later, one a live process holds: all stay. Each removal is logged; the record
// is then deleted. A record that is not a regular file of this user, is oversized or
// does not parse is logged and set aside, and nothing it names is touched.
//
// One instance per process, never destroyed; its operations may be called from any
// thread.
class CUnfinishedFiles {
public:
    // The extended attribute that marks a file being written, its value the writer's
    // process mark.
    static constexpr const char* kMarkAttribute = "user.quolvex.unfinished";

    static CUnfinishedFiles& Instance();

    // Holds, marks and records the open file fd, made at path (absolute) by this
    // process, whose identity is given. False when it is not covered (a volume without
    // birth times or attributes, no lock, no record; the last two logged once): a
    // crash would leave it as it is.
    bool Begin(int fd, const std::string& path, const FileIdentity& identity);
    // A write through this process left the file begun under identity with the change
    // time `changed` (ns since 1970): recorded, as the proof that it is unchanged since.
    void Wrote(const FileIdentity& identity, long long changed);
    // The file fd, begun under identity, is complete: its mark and record go.
    void Finish(int fd, const FileIdentity& identity);
    // The file begun under identity is no longer this process's to finish (it was
    // removed): its record goes.
    void Forget(const FileIdentity& identity);

    // Removes what ended processes left (see above); the number of files removed.
    // stateHome empty: the user's ($XDG_STATE_HOME).
    static int RemoveAbandoned(const std::string& stateHome = std::string());

private:
    CUnfinishedFiles();
    ~CUnfinishedFiles() = delete;
    CUnfinishedFiles(const CUnfinishedFiles&) = delete;
    CUnfinishedFiles& operator=(const CUnfinishedFiles&) = delete;

    using Key = std::tuple<unsigned long long, unsigned long long, long long>;
    static Key KeyOf(const FileIdentity& identity);
    // Creates and locks this process's record, begun no later than the file heldFd.
    bool OpenRecord(int heldFd);
    // Appends "<identity>" as done and forgets it; rewrites the record when it is
    // mostly done files.
    void Done(const Key& key);
    bool Append(const std::string& line);
    // In a process forked from this one's maker: forgets the parent's files, which are
    // in the parent's record.
    void DropParentsSteps();
    void Compact();
    // Records the change time a write left the file of `lines` with (its "=" line).
    void Changed(std::pair<std::string, std::string>& lines, const FileIdentity& identity,
                 long long changed);

    std::mutex lock_;
    CProcessRecords record_;      // guarded by lock_: this process's record
    bool noMarks_ = false;        // guarded by lock_: a volume without attributes was logged
    std::string header_;          // guarded by lock_
    std::size_t written_ = 0;     // guarded by lock_: bytes in the record
    std::size_t unfinishedBytes_ = 0; // guarded by lock_: bytes of the unfinished files' lines
    // guarded by lock_: their lines ("+" and the last "=")
    std::map<Key, std::pair<std::string, std::string>> unfinished_;
};

} // namespace ZelvioLib
