/*
 * Collects the outcome of each file as a ready-made text entry in one of five lists, then turns
 * the lists into counts, a report and a log file. Copies entered as successful also wait in a
 * pending list per direction until SettleWrites, which can still move them to the failures, so it
 * has to run before Save for the file and the report to show the final result. Paths are escaped
 * when an entry is made, not when it is written. Cancel and lost-link marks change just the text
 * on the run's end and the report's account of it.
 */
#include "zelviolib/sync/CSyncLog.h"

#include "base/DateFormat.h"
#include "base/StringBuilder.h"
#include "platform/Util.h"
#include "zelviolib/operations/CSyncTexts.h"

#include <algorithm>
#include <map>
#include <ctime>
#include <string>

namespace ZelvioLib {

namespace {

Base::SmartPtr<CSyncLog::Lines> NewLines() { return Base::MakeSmart<CSyncLog::Lines>(); }

} // namespace

// The clock is a member initialised before the body runs, so Now() can use it here, and the log
// has a start time even if Start is not called.
CSyncLog::CSyncLog(Clock clock)
    : Sent(NewLines()), SendFailures(NewLines()), Received(NewLines()), ReceiveFailures(NewLines()),
      ConflictsLeft(NewLines()), clock_(std::move(clock)) {
    StartTime = Now();
}

// "%#c" is the long date and time of the locale; glibc has one form, "%c".
Base::String CSyncLog::FormatTime(std::int64_t time) {
    return Base::DateFormat::Local(u"%#c", static_cast<std::time_t>(time));
}

// The byte total is left out for a count of 0, so the header then reads "0" with no size behind
// it.
Base::String CSyncLog::SizeAfterCount(int count, std::uint64_t bytes) {
    return count > 0 ? Base::String::Format(u" (%s)", Platform::CUtil::FormatByteSize(bytes)) : Base::String();
}

std::int64_t CSyncLog::Now() const { return clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr)); }

void CSyncLog::Start() { StartTime = Now(); }

// Works on UTF-16 units up to the terminating NUL, so path must not be null. Units that need no
// escape, surrogate pairs included, pass through unchanged.
Base::String CSyncLog::EscapePath(const char16_t* path) {
    auto text = Base::MakeSmart<Base::StringBuilder>();
    for (const char16_t* p = path; *p != 0; ++p) {
        const char16_t c = *p;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            text->Append(Base::String::Format(u"\\x%02X", static_cast<unsigned>(c)));
        else if (c >= 0xDC80 && c <= 0xDCFF) // a byte that was not UTF-8
            text->Append(Base::String::Format(u"\\x%02X", static_cast<unsigned>(c - 0xDC00)));
        else if (c == 0x2028 || c == 0x2029)
            text->Append(Base::String::Format(u"\\u%04X", static_cast<unsigned>(c)));
        else if (c == u'\\')
            text->Append(u"\\\\");
        else
            text->Append(c);
    }
    return text->ToString();
}

Base::String CSyncLog::DescribePath(const char16_t* path, DWORD error) {
    const Base::String escaped = EscapePath(path);
    if (error == 0)
        return escaped;
    // An error without a system text leaves the path alone instead of adding empty parentheses.
    const Base::String message = Platform::CUtil::GetErrorMessage(error);
    return message.IsNullOrEmpty() ? escaped : Base::String::Format(u"%s (%s)", escaped, message);
}

// The path on this PC comes first in both directions: the source when sending, the destination
// when receiving. SettleWrites relies on this two-line layout to find the destination, so the
// format strings here and the search there must change together.
void CSyncLog::AddEntry(int success, int sent, const char16_t* sourcePath, DWORD sourceError,
                        const char16_t* destPath, DWORD destError, std::uint64_t bytes) {
    if (Base::String::IsNullOrEmpty(sourcePath) || Base::String::IsNullOrEmpty(destPath))
        return;
    const Base::String source = DescribePath(sourcePath, sourceError);
    const Base::String dest = DescribePath(destPath, destError);
    if (sent != 0) {
        const Base::String entry = Base::String::Format(u"%s\n  to %s\n", source, dest);
        if (success != 0) {
            SentBytes += bytes;
            Sent->Add(entry);
            // The index is that of the entry just added. The time stays zero and the copy is not
            // takeable until AddCopy fills both in, so a copy recorded by AddEntry alone can
            // become a failure but is not returned by SettleWrites.
            pending_[1].push_back({{destPath, bytes, FILETIME {}}, Sent->get_Count() - 1, false});
        } else {
            SendFailures->Add(entry);
        }
    } else {
        const Base::String entry = Base::String::Format(u"%s\n  from %s\n", dest, source);
        if (success != 0) {
            ReceivedBytes += bytes;
            Received->Add(entry);
            pending_[0].push_back({{destPath, bytes, FILETIME {}}, Received->get_Count() - 1, false});
        } else {
            ReceiveFailures->Add(entry);
        }
    }
}

// The link goes into a failure list, so it makes HasFailures return 1. It adds no bytes and no
// pending copy, since there is nothing to flush.
void CSyncLog::AddNotCopiedLink(int sent, const char16_t* sourcePath, const char16_t* target,
                                const char16_t* destPath) {
    if (Base::String::IsNullOrEmpty(sourcePath) || Base::String::IsNullOrEmpty(destPath))
        return;
    const Base::String why = Base::String::IsNullOrEmpty(target)
                                 ? Base::String(u"not copied: symbolic link")
                                 : Base::String::Format(u"not copied: symbolic link to %s", EscapePath(target));
    const Base::String source = Base::String::Format(u"%s (%s)", EscapePath(sourcePath), why);
    const Base::String dest = EscapePath(destPath);
    if (sent != 0)
        SendFailures->Add(Base::String::Format(u"%s\n  to %s\n", source, dest));
    else
        ReceiveFailures->Add(Base::String::Format(u"%s\n  from %s\n", dest, source));
}

void CSyncLog::AddCopy(int sent, const char16_t* sourcePath, const char16_t* destPath, std::uint64_t bytes,
                       const FILETIME& lastWrite) {
    if (Base::String::IsNullOrEmpty(sourcePath) || Base::String::IsNullOrEmpty(destPath))
        return;
    AddEntry(1, sent, sourcePath, 0, destPath, 0, bytes);
    std::vector<Pending>& pending = pending_[sent != 0 ? 1 : 0];
    // AddEntry is virtual and an override may record nothing here, so the last pending copy is
    // completed only if it has this destination. Otherwise an earlier copy would receive the wrong
    // time.
    if (!pending.empty() && pending.back().copy.destPath == Base::String(destPath)) {
        pending.back().copy.lastWrite = lastWrite;
        pending.back().takeable = true;
    }
}

// Conflicts have a list of their own and do not count as failures in HasFailures.
void CSyncLog::AddConflictLeft(const char16_t* leftPath, const char16_t* rightPath) {
    if (Base::String::IsNullOrEmpty(leftPath) || Base::String::IsNullOrEmpty(rightPath))
        return;
    ConflictsLeft->Add(Base::String::Format(u"%s\n  differs from %s; both left as they were\n", EscapePath(leftPath),
                                            EscapePath(rightPath)));
}

// The lists are replaced, not emptied, so a caller that took one through a getter keeps its old
// entries.
void CSyncLog::Clear() {
    ConflictsLeft = NewLines();
    Sent = NewLines();
    SendFailures = NewLines();
    Received = NewLines();
    ReceiveFailures = NewLines();
    canceled_ = false;
    connectionLost_ = false;
    copiesLeft_ = CopiesLeft();
    // Pending copies hold indexes into the lists just replaced, so they have to go as well.
    pending_[0].clear();
    pending_[1].clear();
}

std::vector<CSyncLog::Unsettled> CSyncLog::SettleWrites(int sent, DWORD error) {
    // With error 0 this confirms the waiting copies of that direction: they leave the pending list
    // and nothing else changes.
    return SettleWrites(sent, [error](const Base::String&) { return error; });
}

// Runs in three passes: judge the pending copies and note the failed indexes, write the failure
// entries from the copied texts, then remove those texts. Removing earlier would shift the indexes
// still in use.
std::vector<CSyncLog::Unsettled> CSyncLog::SettleWrites(int sent, const FlushOutcome& outcome) {
    const int way = sent != 0 ? 1 : 0;
    Lines& copied = *(way ? Sent : Received);
    Lines& failures = *(way ? SendFailures : ReceiveFailures);
    std::uint64_t& bytes = way ? SentBytes : ReceivedBytes;
    std::vector<Pending> pending;
    // Taking the whole list out first means that a copy is judged once, and that no index is left
    // behind to go stale when entries are removed below.
    pending.swap(pending_[way]);
    std::vector<std::pair<int, DWORD>> failed; // index in `copied`, error
    std::vector<Unsettled> lost;
    for (const Pending& entry : pending) {
        // The lists are reachable through the getters, so an index that no longer fits is skipped
        // instead of read.
        if (entry.index < 0 || entry.index >= copied.get_Count())
            continue;
        const DWORD error = outcome(entry.copy.destPath);
        if (error == 0)
            continue;
        failed.emplace_back(entry.index, error);
        // The total is unsigned; taking off no more than it holds stops it at 0 instead of
        // wrapping round.
        bytes -= std::min(bytes, entry.copy.bytes);
        if (entry.takeable)
            lost.push_back(entry.copy);
    }
    // Many copies often fail with the same error, so its text is looked up once per code.
    std::map<DWORD, Base::String> reasons;
    for (const auto& [index, error] : failed) {
        auto known = reasons.find(error);
        if (known == reasons.end()) {
            const Base::String message = Platform::CUtil::GetErrorMessage(error);
            known = reasons.emplace(error, Base::String::Format(u" (%s)", message.IsNullOrEmpty() ? u"not written"
                                                                                                 : message))
                        .first;
        }
        const Base::String& why = known->second;
        // "<source>\n  to <dest>\n" sent, "<dest>\n  from <source>\n" received: the
        // destination's line takes the error.
        const std::u16string line(copied.get_Item(index).View());
        // Sent: the text goes before the final line end, giving "a\n  to b (not written)\n".
        // Received: it goes before the first one, giving "b (not written)\n  from a\n".
        const std::size_t end = way ? line.size() - 1 : line.find(u'\n');
        failures.Add(Base::String::FromUtf16(line.substr(0, end) + std::u16string(why.View()) + line.substr(end)));
    }
    // Indexes were collected in ascending order, so removal runs from the back: with 1 and 3
    // failed, 3 goes first and 1 still points at its own entry.
    for (auto it = failed.rbegin(); it != failed.rend(); ++it)
        copied.RemoveAt(it->first);
    return lost;
}

int CSyncLog::HasFailures() { return SendFailures->get_Count() > 0 || ReceiveFailures->get_Count() > 0 ? 1 : 0; }

Base::String CSyncLog::GetTitle() { return u"Synchronization Log"; }

void CSyncLog::Write(FILE* file, const Base::String& text) {
    const std::string bytes = text.ToUtf8();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// Prints EndTime as it stands, so Save sets it before calling this.
void CSyncLog::WriteSummary(FILE* file) {
    const int sent = Sent->get_Count();
    const int received = Received->get_Count();
    // The conflicts left, when there were any, close the block of counts.
    const int left = ConflictsLeft->get_Count();
    const Base::String conflicts = left > 0 ? Base::String::Format(u"Conflicts Left:  \t%d\n", left) : Base::String(u"");
    // A cancelled run ends where it was stopped: what it had not reached was never
    // looked at. One cut by the lost link says so, and what it left, below its end.
    const Base::String end = canceled_ ? Base::String::Format(u"Canceled: \t%s\n\n%s\n", FormatTime(EndTime),
                                                              CSyncTexts::Get(CSyncTexts::SyncCanceled))
                                       : Base::String::Format(u"Completed:\t%s\n%s", FormatTime(EndTime),
                                                              LostLinkParagraph());
    Write(file, Base::String::Format(u"%s\n_________________________________________\n\n"
                                     u"Started:  \t%s\n%s\n"
                                     u"Files Sent:      \t%d%s\nFiles Received:  \t%d%s\n\n"
                                     u"Send Failures:   \t%d\nReceive Failures:\t%d\n%s\n\n",
                                     GetTitle(), FormatTime(StartTime), end, sent,
                                     SizeAfterCount(sent, SentBytes), received,
                                     SizeAfterCount(received, ReceivedBytes), SendFailures->get_Count(),
                                     ReceiveFailures->get_Count(), conflicts));
}

// `copying` serves as a format string and must hold exactly one "%s". With 3 files left it
// receives their count and size; with 0 left `plain` is returned as it is.
Base::String CSyncLog::DescribeLostLink(const Base::String& comparing, const Base::String& copying,
                                       const Base::String& plain) const {
    if (!copiesLeft_.counted)
        return comparing;
    if (copiesLeft_.files == 0)
        return plain;
    return Base::String::Format(copying, CountOfFiles(copiesLeft_.files, copiesLeft_.bytes));
}

Base::String CSyncLog::CountOfFiles(std::uint64_t files, std::uint64_t bytes) {
    return CSyncTexts::CountOfFiles(files, bytes);
}

Base::String CSyncLog::LostLinkText() {
    return DescribeLostLink(CSyncTexts::Get(CSyncTexts::SyncLostComparing), CSyncTexts::Get(CSyncTexts::SyncLostCopying),
                            CSyncTexts::Get(CSyncTexts::SyncLost));
}

Base::String CSyncLog::LostLinkParagraph() {
    return connectionLost_ ? Base::String::Format(u"\n%s\n", LostLinkText()) : Base::String(u"");
}

// Failures and conflicts come before the successful copies, so what needs attention is not buried
// under a long list.
void CSyncLog::WriteSections(FILE* file) {
    const struct {
        Base::SmartPtr<Lines> lines;
        const char16_t* title;
    } sections[] = {
        {SendFailures, u"Send Failures"},
        {ReceiveFailures, u"Receive Failures"},
        {ConflictsLeft, u"Conflicts Left As They Were"},
        {Sent, u"Files Sent"},
        {Received, u"Files Received"},
    };
    for (const auto& section : sections) {
        if (section.lines->get_Count() == 0)
            continue;
        WriteSectionTitle(file, section.title);
        WriteLines(file, section.lines);
    }
}

void CSyncLog::WriteSectionTitle(FILE* file, const char16_t* title) {
    if (Base::String::IsNullOrEmpty(title))
        return;
    Write(file, Base::String::Format(u"\n_____________________________________________________\n\n%s\n"
                                     u"_____________________________________________________\n\n",
                                     title));
}

void CSyncLog::WriteLines(FILE* file, Base::SmartPtr<Lines> lines) {
    if (lines.IsNull())
        return;
    // Entries already end with a line end, so the one added here leaves a blank line between them.
    for (const Base::String& line : *lines)
        if (!line.IsNullOrEmpty())
            Write(file, Base::String::Format(u"%s\n", line));
}

// The counts come from the list sizes, so copies moved by SettleWrites are counted as failures
// from then on.
Base::SmartPtr<CSyncReport> CSyncLog::GetReport() {
    auto report = Base::MakeSmart<CSyncReport>();
    report->SendSuccesses = static_cast<std::uint32_t>(Sent->get_Count());
    report->SendFailures = static_cast<std::uint32_t>(SendFailures->get_Count());
    report->SentBytes = SentBytes;
    report->ReceiveSuccesses = static_cast<std::uint32_t>(Received->get_Count());
    report->ReceiveFailures = static_cast<std::uint32_t>(ReceiveFailures->get_Count());
    report->ReceivedBytes = ReceivedBytes;
    report->ConflictsLeft = static_cast<std::uint32_t>(ConflictsLeft->get_Count());
    report->ConnectionLost = connectionLost_;
    report->NotCopied = copiesLeft_;
    return report;
}

// The report is built first and returned on each path out. LogPath is filled in after the file
// could be opened, so an empty one tells the caller there is no log to show.
Base::SmartPtr<CSyncReport> CSyncLog::Save(const char16_t* path) {
    Base::SmartPtr<CSyncReport> report = GetReport();
    if (Base::String::IsNullOrEmpty(path))
        return report;
    EndTime = Now();
    // Binary mode: the file is UTF-8 with LF line ends whatever the locale; "e" keeps
    // the descriptor out of programs this process starts.
    FILE* file = std::fopen(Base::String(path).ToUtf8().c_str(), "w+e");
    if (file == nullptr)
        return report;
    // Both calls are virtual, so a subclass can change the content while the opening and closing
    // of the file stay here.
    WriteSummary(file);
    WriteSections(file);
    std::fclose(file);
    report->LogPath = path;
    return report;
}

} // namespace ZelvioLib
