#pragma once
#include "zelviolib/local/records/CProcessRecords.h"
#include "zelviolib/local/FileIdentity.h"

#include <map>
#include <set>
#include <mutex>
#include <string>

namespace ZelvioLib {

// The versions of a user's file that a replace or a move takes away from their own
// names for a moment: the replaced version that an exchange of names leaves under the
// copy's temporary name until it is in the Trash, the version a volume without the
// exchange sets aside before the copy takes its name, a file a replacing move sets
// aside beside its destination. Each is recorded before the step that moves it (which
// version, by identity, lies where, and what its own name is) and marked done once it
// is at a name of its own again, in its new place or in the Trash; so that no instant
// leaves a version where only a clean-up would find it.
//
// The record is this process's "<pid>-<begun>.moved" beside the staging journals
// (CStagingJournal::JournalFolder), locked for the process's life (CProcessRecords):
//   "quolvex-moved 2 <begun>\n"
//   "+ <identity> <folder> <length of at> <at> <folder> <length of name> <name>\n"
//       the version of that identity (device, inode, birth) lies (or is about to lie)
//       at the path `at`; its own name is the path `name`; each path's folder is
//       named by its identity too, so that a folder renamed since is found again
//       (CRecordedFolder)
//   "- <identity>\n"                 that version is at a name of its own again
//   ".\n"                            the end (what follows is left from a longer text)
// Records of the earlier form ("quolvex-moved 1", lines without the folders) are
// obeyed as well, their folders taken by path. Once nothing is pending the record is
// cut back to its header, and once it has grown past kRewriteAfter it is rewritten
// with the pending lines only: it stays as small as the steps under way. A line that
// cannot be read (cut short by a full volume, then appended to) is passed over: the
// lines around it still count.
//
// A step is not taken when its record cannot be written: Record answers the error,
// which the step's caller fails with, both versions staying where they were.
//
// RestoreAbandoned, run first at every clean-up of a start or a run
// (CStagingJournal::RemoveAbandoned), takes the record of each ended process and, for
// each version still pending, when the recorded place still holds that very file (its
// identity) under one of the program's own names (CStagingNames), puts it back at its
// own name when that name is free, else moves it into the Trash recorded under that
// name. Nothing is ever deleted here. A version that can go neither way stays where it
// is, and so does the record, for a later start to try again; meanwhile the clean-up
// of copies passes it over.
//
// One instance per process, never destroyed; any thread.
class CSetAsides {
public:
    // A record past this size is rewritten with the pending lines only.
    static constexpr std::size_t kRewriteAfter = 64 * 1024;

    static CSetAsides& Instance();

    // Records, before the step that moves it, that the version `identity` will lie at
    // `at` (absolute) while its own name is `name`. 0, or the errno value with which
    // the record could not be written (logged): then the step must not be taken.
    int Record(const FileIdentity& identity, const std::string& at, const std::string& name);
    // The version is at a name of its own again (or in the Trash); nothing for one that
    // is not pending.
    void Done(const FileIdentity& identity);
    // For a step whose second half will not come (the peer that asked for it is gone):
    // when a version recorded at `at` still lies there, puts it back or trashes it as
    // RestoreAbandoned does, and marks it done; one that can go neither way stays
    // pending. True when one was moved.
    bool Restore(const std::string& at);
    // Whether a version is pending at `at` (for tests and diagnostics).
    bool IsPending(const std::string& at);

    // Puts back or trashes what ended processes left away from its names (see above);
    // the number of versions moved. The versions that could go nowhere are added to
    // kept, when given. stateHome empty: the user's ($XDG_STATE_HOME).
    static int RestoreAbandoned(const std::string& stateHome = std::string(),
                                std::set<FileIdentity>* kept = nullptr);

private:
    CSetAsides();
    ~CSetAsides() = delete;
    CSetAsides(const CSetAsides&) = delete;
    CSetAsides& operator=(const CSetAsides&) = delete;

    struct Pending {
        std::string at;
        std::string line;
    };
    bool Append(const std::string& line);
    // Cuts the record back to its header and the pending lines.
    void Rewrite();
    // This process's record, opened (again, after a failure or in a forked child) when
    // it is not. Holds lock_.
    int OpenRecord();

    std::mutex lock_;
    CProcessRecords record_;                  // guarded by lock_
    std::string header_;                      // guarded by lock_
    std::size_t written_ = 0;                 // guarded by lock_: bytes in the record
    std::map<FileIdentity, Pending> pending_; // guarded by lock_
};

} // namespace ZelvioLib
