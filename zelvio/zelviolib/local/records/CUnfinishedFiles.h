#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CForkWatch.h"

#include <map>
#include <mutex>
#include <string>

namespace ZelvioLib {

// Keeps the files the peer makes here under their final names from outliving a crash
// of this process half-written.
//
// While such a file is written (from the open that made it until the peer closes it
// as finished) its descriptor holds a lock on it (flock, dropped by the system when
// the process ends in whatever way), the file bears this process's mark
// (CStagingNames::ProcessMark) in its extended attribute kMarkAttribute, and it is
// recorded in this process's record of steps (CStepRecord) with its identity (device,
// inode, birth time where the volume keeps one), its path and its folder's identity,
// and with the change time each write of this process left it with. Finishing takes
// the mark off and records that the file is done. Per file that costs the lock, two
// attribute calls and a few short appends.
//
// After an abrupt end, the next start (CAbandonedSteps) removes every file still
// recorded unfinished, when the name (in its folder, followed when renamed) still
// holds that very file and CRemovalPolicy::IsAbandonedUnfinished lets it go: a regular
// file of this user with one link, still bearing the ended process's mark, held by
// nobody, born after the record was begun (where the volume keeps birth times). It is
// deleted when its change time is the one the last recorded write left; one changed
// since (a user who appended to it after the process ended) goes to the Trash
// (CRemover), or, without a mark to prove it the process's, stays. A file the mark is
// off (finished), one put under the name later, one a live process holds: all stay.
//
// One instance per process, never destroyed; its operations may be called from any
// thread.
class CUnfinishedFiles {
public:
    // The extended attribute that marks a file being written, its value the writer's
    // process mark.
    static constexpr const char* kMarkAttribute = "user.quolvex.unfinished";

    static CUnfinishedFiles& Instance();

    // Records that a file is about to be made at path (absolute) by this process, before
    // it is made: an end of the process between the making and Begin leaves an entry
    // the next start finds (it takes the file at path while it is empty and was made no
    // earlier than the announcement, CRemovalPolicy::IsAbandonedAnnounced). 0, or the
    // errno value with which it could not be recorded (logged once): then the file must
    // not be made. Ended by Begin, or by Withdraw.
    int Announce(const std::string& path);
    // The file announced at path was not made, or was taken back: its announcement ends.
    // Nothing for a path not announced.
    void Withdraw(const std::string& path);
    // Holds, marks and records the open file fd, made at path (absolute) by this
    // process, whose identity is given; begun says whether it is covered. 0, or the
    // errno value with which it could not be recorded (logged once): then the file must
    // not be written, as a crash would leave it half-written under its name, and its
    // announcement stays for the caller to Withdraw once the file is taken back. A volume
    // without locks leaves it uncovered (0, begun false): no start could take it there
    // either. On a volume without user extended attributes (vfat, exFAT) it is covered
    // unmarked: the next start knows it by its identity and its change time, which lies
    // between the one recorded here and the one its last recorded write left
    // (CRemovalPolicy::IsAbandonedUnfinished, IsUnconfirmedUnfinished). Recorded or left
    // uncovered, the file's announcement (Announce) ends.
    int Begin(int fd, const std::string& path, const FileIdentity& identity, bool& begun);
    // A write through this process left the file begun under identity with the change
    // time `changed` (ns since 1970): recorded, as the proof that it is unchanged since.
    // 0, or the errno value with which it could not be recorded (logged): then the
    // write is no write the record vouches for, and the caller fails it.
    int Wrote(const FileIdentity& identity, long long changed);
    // The file fd, begun under identity, is complete: it is put on its device (its data,
    // then its name in its folder) and only then recorded finished, and its mark goes.
    // 0, or the errno value with which either could not be done (logged in words): then
    // the file is not complete, and stays recorded and marked unfinished for the caller
    // to remove (or the next start), so that no start takes a file told complete from
    // its name. A file not begun here is left as it is.
    int Finish(int fd, const FileIdentity& identity);
    // The file begun under identity is no longer this process's to finish (it was
    // removed): its record goes (or, when the record cannot be written, stays for the
    // next start, which finds the file gone).
    void Forget(const FileIdentity& identity);

private:
    CUnfinishedFiles() = default;
    ~CUnfinishedFiles() = delete;
    CUnfinishedFiles(const CUnfinishedFiles&) = delete;
    CUnfinishedFiles& operator=(const CUnfinishedFiles&) = delete;

    // In a process forked from the one that began them: forgets the parent's files,
    // which are in the parent's record. Holds lock_.
    void DropParentsSteps();
    // Logs once that the file at path cannot be recorded; returns error. Holds lock_.
    int Refused(const std::string& path, int error);

    std::mutex lock_;
    bool noMarks_ = false;   // guarded by lock_: a volume without attributes was logged
    bool noRecord_ = false;  // guarded by lock_: a record that cannot be had was logged
    CForkWatch forks_;       // guarded by lock_
    // An unfinished file: the change time last recorded, its path and its folder's
    // identity as Begin found them.
    struct Unfinished {
        long long changed = 0;
        std::string path;
        FileIdentity folder;
    };
    // Puts the file fd of `file` on its device: its data, then the folder's entries
    // (through the folder at the recorded path while it still is that folder, else the
    // whole volume). 0 or the errno value.
    static int PutOnDevice(int fd, const Unfinished& file);

    // guarded by lock_: the unfinished files by identity
    std::map<FileIdentity, Unfinished> unfinished_;
};

} // namespace ZelvioLib
