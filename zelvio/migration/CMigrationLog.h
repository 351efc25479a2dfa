#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/sync/CSyncLog.h"

namespace ZelvioLib {

// The transfer log of a migration: the synchronisation log with its own title,
// summary and sections, and one more list, the other failures, which are not
// failures of single files (a destination folder that cannot be created, a source
// folder that cannot be read). A migration copies one way, so the files "sent" are
// the files copied and the send failures the copy failures.
//
// The file: the summary (after the completion time, a paragraph on the lost link when
// the run was cut by it), then "File Copy Failures", "Other Failures", "Conflicts
// Left As They Were" and "Files Copied", each only when it has lines. Used by the one
// thread that runs the migration; no lock.
class CMigrationLog : public virtual CSyncLog {
public:
    // Empty; an empty clock is the system's.
    explicit CMigrationLog(Clock clock = Clock());

    // Appends the text (escaped like the file names of the log) unless it is null or
    // empty.
    virtual void AddOtherFailure(const char16_t* text);

    // Everything back to a new log: the lists (other failures included), the byte
    // totals, the end time, and the start time := now.
    void Clear() override;
    // 1 with a copy failure, a receive failure or another failure.
    int HasFailures() override;
    // "Transfer Log".
    Base::String GetTitle() override;
    void WriteSummary(FILE* file) override;
    void WriteSections(FILE* file) override;

    Base::SmartPtr<Lines> get_OtherFailures() const { return otherFailures; }

protected:
    ~CMigrationLog() override = default;

    // The transfer's text on the lost link.
    Base::String LostLinkText() override;

private:
    // The send failures, then the receive failures.
    Base::SmartPtr<Lines> CopyFailures() const;

    Base::SmartPtr<Lines> otherFailures;
};

} // namespace ZelvioLib
