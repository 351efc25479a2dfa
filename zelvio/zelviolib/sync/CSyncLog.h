#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "zelviolib/sync/CSyncReport.h"
#include "zelviolib/sync/SyncDefs.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace ZelvioLib {

// The record of one synchronisation: every file sent to the connected PC or received
// from it, with its outcome, saved at the end of the run as a text file (UTF-8, LF
// line ends) and summed up in a CSyncReport. Subclasses (the migration's transfer
// log) reuse the entry handling and the file layout through the virtual operations.
//
// File names are written with their control characters escaped ("\x0A", "\u2028";
// a byte that is not UTF-8 as "\xFF", a backslash as "\\"), so that no name can
// break the layout or the encoding of the file.
//
// Used by the one task thread that runs the synchronisation; no lock. Nothing
// throws: entries without a path are dropped, and a file that cannot be written
// leaves the report without a LogPath.
class CSyncLog : public virtual Base::Object {
public:
    using Lines = Base::List<Base::String>;
    // Seconds since 1970 (UTC).
    using Clock = std::function<std::int64_t()>;

    // Start time now; an empty clock is the system's.
    explicit CSyncLog(Clock clock = Clock());

    // Start time := now.
    virtual void Start();
    // Records one file. success 1 and the byte count for a completed copy, 0 and the
    // Win32 error of the failing side for a failed one; sent 1 from this PC to the
    // connected one, 0 the other way. Nothing is recorded when a path is null or empty.
    virtual void AddEntry(int success, int sent, const char16_t* sourcePath, DWORD sourceError,
                          const char16_t* destPath, DWORD destError, std::uint64_t bytes);
    // Records a completed copy as AddEntry does, and keeps it for SettleWrites with the
    // last-write time it was given.
    void AddCopy(int sent, const char16_t* sourcePath, const char16_t* destPath, std::uint64_t bytes,
                 const FILETIME& lastWrite);
    // Records a symbolic link that was not carried (links are never followed) as an
    // item not copied: "<source> (not copied: symbolic link to <target>)", without
    // " to <target>" when the target is null or empty. sent as for AddEntry; nothing
    // is recorded when a path is null or empty.
    virtual void AddNotCopiedLink(int sent, const char16_t* sourcePath, const char16_t* target,
                                  const char16_t* destPath);
    // Records a name that differs on the two sides and was left as it was (by the
    // conflict rule, the user's answer, or a direction that does not carry it):
    // "<left path>\n  differs from <right path>; both left as they were\n". Nothing is
    // recorded when a path is null or empty.
    virtual void AddConflictLeft(const char16_t* leftPath, const char16_t* rightPath);
    // New empty lists, and neither a cancel nor a lost link marked; times and byte
    // totals stay.
    virtual void Clear();
    // A copy recorded as done whose device may not have it: its destination as recorded,
    // the bytes copied there and the last-write time the copy was given.
    struct Unsettled {
        Base::String destPath;
        std::uint64_t bytes;
        FILETIME lastWrite;
    };
    // What a batch's flush found for the copy at a destination path: 0 when its volume
    // took it, else the error (IFileSystem::GetFlushError).
    using FlushOutcome = std::function<DWORD(const Base::String& destPath)>;
    // The files recorded as copied one way (sent 1: to the connected PC) since the last
    // call are each judged by `outcome`: a copy whose volume did not take it becomes a
    // failure, its destination shown with the error, and its bytes leave the total; the
    // others stay copied. The copies recorded by AddCopy among those that failed.
    std::vector<Unsettled> SettleWrites(int sent, const FlushOutcome& outcome);
    // The same with one outcome for every copy of that way.
    std::vector<Unsettled> SettleWrites(int sent, DWORD error);
    // 1 when a send or receive failure was recorded.
    virtual int HasFailures();
    // "Synchronization Log".
    virtual Base::String GetTitle();
    // The header: title, times, counts with their sizes, and the conflicts left when
    // there were any. A run that was cancelled says so in place of its completion
    // time, with what that leaves (see MarkCanceled); one cut by the lost link says so
    // after its completion time, with what it had not copied (see MarkConnectionLost).
    virtual void WriteSummary(FILE* file);
    // The non-empty lists: send failures, receive failures, conflicts left, files sent,
    // files received.
    virtual void WriteSections(FILE* file);
    // A title between two rules; nothing for a null or empty title.
    virtual void WriteSectionTitle(FILE* file, const char16_t* title);
    // Each non-empty entry and a line end.
    virtual void WriteLines(FILE* file, Base::SmartPtr<Lines> lines);

    // The run was cancelled: the header names its end "Canceled" and says that what
    // it had not yet compared was left as it was. Before Save.
    void MarkCanceled() { canceled_ = true; }
    bool get_Canceled() const { return canceled_; }
    // The link to the other PC was lost before the run ended: the header says so,
    // with the files it had still to copy (or, when it had not counted them, that it
    // copied nothing). Before Save.
    void MarkConnectionLost(const CopiesLeft& left) {
        connectionLost_ = true;
        copiesLeft_ = left;
    }
    bool get_ConnectionLost() const { return connectionLost_; }
    const CopiesLeft& get_CopiesLeft() const { return copiesLeft_; }

    // "1 file (10 bytes)", "3 files (2.00 MiB)": a number of files and their size as
    // the texts on a lost link count them (CSyncTexts::CountOfFiles).
    static Base::String CountOfFiles(std::uint64_t files, std::uint64_t bytes);

    // The report of the log as it is now; with a path, also the end time := now and
    // the log file written there (created or truncated), its path then in the report.
    Base::SmartPtr<CSyncReport> Save(const char16_t* path);
    // The counts and totals, and the lost link's account, with an empty LogPath.
    Base::SmartPtr<CSyncReport> GetReport();

    std::int64_t get_StartTime() const { return StartTime; }
    std::int64_t get_EndTime() const { return EndTime; }
    std::uint64_t get_SentBytes() const { return SentBytes; }
    std::uint64_t get_ReceivedBytes() const { return ReceivedBytes; }
    Base::SmartPtr<Lines> get_Sent() const { return Sent; }
    Base::SmartPtr<Lines> get_SendFailures() const { return SendFailures; }
    Base::SmartPtr<Lines> get_Received() const { return Received; }
    Base::SmartPtr<Lines> get_ReceiveFailures() const { return ReceiveFailures; }
    Base::SmartPtr<Lines> get_ConflictsLeft() const { return ConflictsLeft; }

protected:
    ~CSyncLog() override = default;

    std::int64_t Now() const;
    // A time of the log as the locale's date and time, in local time.
    static Base::String FormatTime(std::int64_t time);
    // " (3.00 KB)" of the bytes for a count above 0, else nothing.
    static Base::String SizeAfterCount(int count, std::uint64_t bytes);
    // A path as it appears in the log: control characters, stray bytes and
    // backslashes escaped.
    static Base::String EscapePath(const char16_t* path);
    // The path, with the system's text of error in parentheses when there is one.
    static Base::String DescribePath(const char16_t* path, DWORD error);
    // Writes text to file as UTF-8; errors are ignored.
    static void Write(FILE* file, const Base::String& text);
    // The text on the lost link: `comparing` when the run had not counted its copies,
    // `copying` around the files left ("%s": "3 files (2.00 MiB)") when some were,
    // else `plain`.
    Base::String DescribeLostLink(const Base::String& comparing, const Base::String& copying,
                                  const Base::String& plain) const;
    // The header's paragraph on the lost link (a line end, LostLinkText, a line end);
    // nothing when the link was not lost.
    Base::String LostLinkParagraph();
    // The synchronisation's text on the lost link; a subclass tells of its own run.
    virtual Base::String LostLinkText();

    std::int64_t StartTime = 0;
    std::int64_t EndTime = 0;
    std::uint64_t SentBytes = 0;
    std::uint64_t ReceivedBytes = 0;
    Base::SmartPtr<Lines> Sent;
    Base::SmartPtr<Lines> SendFailures;
    Base::SmartPtr<Lines> Received;
    Base::SmartPtr<Lines> ReceiveFailures;
    Base::SmartPtr<Lines> ConflictsLeft;

private:
    Clock clock_;
    bool canceled_ = false;
    bool connectionLost_ = false;
    CopiesLeft copiesLeft_;
    // A copy entered since SettleWrites last settled its direction: where its entry lies
    // in the copied list, and whether AddCopy gave it what a take-back needs.
    struct Pending {
        Unsettled copy;
        int index = 0;
        bool takeable = false;
    };
    // Per direction (0 received, 1 sent).
    std::vector<Pending> pending_[2];
};

} // namespace ZelvioLib
