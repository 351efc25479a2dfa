#pragma once
#include "zelviolib/local/FileIdentity.h"
#include "zelviolib/local/records/CRecordedSteps.h"

#include <set>
#include <string>

namespace ZelvioLib {

// Puts right what processes that ended abruptly left in flight on users' volumes, as
// their records say (CStepRecord, read by CRecordedSteps): run when the program starts
// and when a run begins. For each record whose process has ended (CProcessRecords),
// in this order:
//   - each version still away from its name, when the recorded place still holds that
//     very file (its identity) under one of the program's own names (CStagingNames), is
//     put back at its own name when that name is free, else moved into the Trash
//     recorded under that name; never deleted. One that can go neither way stays where
//     it is, and so does the record, for a later start to try again.
//   - in each folder copies were written in, when it still is the recorded folder, what
//     CRemovalPolicy lets go: copies bearing a recorded mark that nobody holds, and
//     staged folders bearing such a mark, whole; never a version kept above.
//   - each file the peer made under its final name and did not finish, when the name
//     still holds that very file and CRemovalPolicy lets it go.
// Every folder a record names is found again the one way CRecordedFolder does: at its
// path or renamed within its parent. Every removal is CRemover's: for good only what
// the program provably wrote and nobody changed since, else into the Trash. Each step
// is logged. Records the previous version kept apart (".moved", ".journal",
// ".unfinished") are obeyed the same way, set-aside versions first.
//
// Stateless; any thread.
class CAbandonedSteps {
public:
    CAbandonedSteps() = delete;

    // What putting a version back came to: moved (to its name or the Trash), gone (the
    // recorded place no longer holds it: the step was finished or never taken), or
    // failed (it could go nowhere; it stays where it is).
    enum class PutBackOutcome { Moved, Gone, Failed };

    // Puts right what ended processes left (see above); the number of files removed.
    // stateHome empty: the user's ($XDG_STATE_HOME).
    static int RemoveAbandoned(const std::string& stateHome = std::string());
    // Puts the version `identity`, away from its name as `moved` says, back or into the
    // Trash (see above): for a step whose second half will not come.
    static PutBackOutcome PutBack(const FileIdentity& identity, const CRecordedSteps::Moved& moved);

private:
    // Obeys the steps of one ended process's record; false when a version could go
    // nowhere (its identity is added to kept, and the record stays).
    static bool Obey(const CRecordedSteps& steps, std::set<FileIdentity>& kept, int& removed);
    // The copies and staged folders of one recorded folder; the number removed.
    static int CleanFolder(const CRecordedSteps::CopyFolder& record, const CRecordedSteps& steps,
                           const std::set<FileIdentity>& kept);
    // One unfinished file; true when removed.
    static bool RemoveUnfinished(const FileIdentity& recorded, const CRecordedSteps::Unfinished& file,
                                 const CRecordedSteps& steps);
};

} // namespace ZelvioLib
