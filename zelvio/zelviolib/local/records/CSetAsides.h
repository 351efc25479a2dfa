#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CForkWatch.h"
#include "zelviolib/local/records/CRecordedSteps.h"

#include <map>
#include <mutex>
#include <string>

namespace ZelvioLib {

// The versions of a user's file that a replace or a move takes away from their own
// names for a moment: the replaced version that an exchange of names leaves under the
// copy's temporary name until it is in the Trash, the version a volume without the
// exchange sets aside before the copy takes its name, a file a replacing move sets
// aside beside its destination. Each is recorded in this process's record of steps
// (CStepRecord) before the step that moves it (which version, by identity, lies where,
// and what its own name is, each path's folder by identity too) and marked done once
// it is at a name of its own again, in its new place or in the Trash; so that no
// instant leaves a version where only a clean-up would find it. A version whose
// identity a step changes (a copy to another volume) is recorded again under the new
// one before the old entry ends.
//
// A step is not taken when its record cannot be written: Record answers the error,
// which the step's caller fails with, both versions staying where they were. After an
// abrupt end, the next start puts back or trashes what is still recorded
// (CAbandonedSteps).
//
// One instance per process, never destroyed; any thread.
class CSetAsides {
public:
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
    // the next start would (CAbandonedSteps::PutBack), and marks it done; one that can
    // go neither way, or whose folder cannot be found now, stays pending. True when one
    // was moved.
    bool Restore(const std::string& at);
    // Whether a version is pending at `at` (for tests and diagnostics).
    bool IsPending(const std::string& at);

private:
    CSetAsides() = default;
    ~CSetAsides() = delete;
    CSetAsides(const CSetAsides&) = delete;
    CSetAsides& operator=(const CSetAsides&) = delete;

    // In a process forked from the one that recorded them: forgets the parent's
    // versions, which are in the parent's record. Holds lock_.
    void DropParentsSteps();

    std::mutex lock_;
    std::map<FileIdentity, CRecordedSteps::Moved> pending_; // guarded by lock_
    CForkWatch forks_;                                      // guarded by lock_
};

} // namespace ZelvioLib
