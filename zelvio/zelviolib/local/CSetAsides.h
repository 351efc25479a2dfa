#pragma once
#include "zelviolib/local/CProcessRecords.h"
#include "zelviolib/local/FileIdentity.h"

#include <map>
#include <memory>
#include <sys/types.h>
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
//   "quolvex-moved 1 <begun>\n"
//   "+ <device> <inode> <birth> <length of at> <at> <length of name> <name>\n"
//       the version of that identity lies (or is about to lie) at the path `at`; its
//       own name is the path `name`
//   "- <device> <inode> <birth>\n"   that version is at a name of its own again
//   ".\n"                            the end (what follows is left from a longer text)
// Once nothing is pending the record is cut back to its header, and once it has grown
// past kRewriteAfter it is rewritten with the pending lines only: it stays as small as
// the steps under way.
//
// RestoreAbandoned, run first at every clean-up of a start or a run
// (CStagingJournal::RemoveAbandoned), takes the record of each ended process and, for
// each version still pending, when the recorded path still holds that very file (its
// identity), puts it back at its own name when that name is free, else moves it into
// the Trash recorded under that name. Nothing is ever deleted here; a version that can
// go neither way stays, logged, under a set-aside name (taken away from a copy's name,
// which the clean-up of copies would take for its own).
//
// One instance per process, never destroyed; any thread.
class CSetAsides {
public:
    // A record past this size is rewritten with the pending lines only.
    static constexpr std::size_t kRewriteAfter = 64 * 1024;

    static CSetAsides& Instance();

    // Records, before the step that moves it, that the version `identity` will lie at
    // `at` (absolute) while its own name is `name`. False when the record cannot be had
    // (logged once): the step then goes on unrecorded, as it did before records.
    bool Record(const FileIdentity& identity, const std::string& at, const std::string& name);
    // The version is at a name of its own again (or in the Trash); nothing for one that
    // is not pending.
    void Done(const FileIdentity& identity);
    // For a step whose second half will not come (the peer that asked for it is gone):
    // when a version recorded at `at` still lies there, puts it back or trashes it as
    // RestoreAbandoned does, and marks it done. True when one was moved.
    bool Restore(const std::string& at);
    // Whether a version is pending at `at` (for tests and diagnostics).
    bool IsPending(const std::string& at);

    // Puts back or trashes what ended processes left away from its names (see above);
    // the number of versions moved. stateHome empty: the user's ($XDG_STATE_HOME).
    static int RestoreAbandoned(const std::string& stateHome = std::string());

private:
    CSetAsides();
    ~CSetAsides() = delete;
    CSetAsides(const CSetAsides&) = delete;
    CSetAsides& operator=(const CSetAsides&) = delete;

    struct Pending {
        std::string at;
        std::string name;
        std::string line;
    };
    bool Append(const std::string& line);
    // Cuts the record back to its header and the pending lines.
    void Rewrite();

    // The record, opened by this process (a process forked from this one keeps its
    // own: the parent's record stays the parent's). Takes lock_'s holder's part.
    bool OpenRecord();

    std::mutex lock_;
    std::unique_ptr<CProcessRecords> record_; // guarded by lock_
    pid_t owner_ = 0;                         // guarded by lock_: the process record_ is of
    std::string header_;                     // guarded by lock_
    std::size_t written_ = 0;                // guarded by lock_: bytes in the record
    std::map<FileIdentity, Pending> pending_; // guarded by lock_
};

} // namespace ZelvioLib
