#include "migration/CMigrationLog.h"

#include "migration/CMigrationTexts.h"

namespace ZelvioLib {

CMigrationLog::CMigrationLog(Clock clock) : CSyncLog(std::move(clock)), otherFailures(Base::MakeSmart<Lines>()) {}

void CMigrationLog::AddOtherFailure(const char16_t* text) {
    if (!Base::String::IsNullOrEmpty(text))
        otherFailures->Add(EscapePath(text));
}

// The inherited Clear keeps the totals and times; a migration run that starts over
// must not report the bytes or the times of the one before.
void CMigrationLog::Clear() {
    CSyncLog::Clear();
    otherFailures = Base::MakeSmart<Lines>();
    SentBytes = 0;
    ReceivedBytes = 0;
    StartTime = Now();
    EndTime = 0;
}

int CMigrationLog::HasFailures() {
    return SendFailures->get_Count() > 0 || ReceiveFailures->get_Count() > 0 || otherFailures->get_Count() > 0 ? 1
                                                                                                               : 0;
}

Base::String CMigrationLog::GetTitle() { return u"Transfer Log"; }

Base::String CMigrationLog::LostLinkText() {
    return DescribeLostLink(CMigrationTexts::Get(CMigrationTexts::LostCounting),
                            CMigrationTexts::Get(CMigrationTexts::LostCopying), CMigrationTexts::Get(CMigrationTexts::Lost));
}

// A migration copies one way; a failure the synchroniser entered from the new PC's
// side (a destination folder it could not list) is a copy failure all the same.
Base::SmartPtr<CSyncLog::Lines> CMigrationLog::CopyFailures() const {
    auto lines = Base::MakeSmart<Lines>();
    lines->AddRange(SendFailures.get());
    lines->AddRange(ReceiveFailures.get());
    return lines;
}

void CMigrationLog::WriteSummary(FILE* file) {
    const int copied = Sent->get_Count();
    Write(file, Base::String::Format(u"%s\n_________________________________________\n\n"
                                     u"Started:   \t%s\nCompleted: \t%s\n%s\n"
                                     u"Files Copied:     %s%s\n\n"
                                     u"Copy Failures:    %s\nOther Failures:   %s\n\n\n",
                                     GetTitle(), FormatTime(StartTime), FormatTime(EndTime), LostLinkParagraph(),
                                     Base::String::Format(u"%d", copied), SizeAfterCount(copied, SentBytes),
                                     Base::String::Format(u"%d", CopyFailures()->get_Count()),
                                     Base::String::Format(u"%d", otherFailures->get_Count())));
}

void CMigrationLog::WriteSections(FILE* file) {
    const struct {
        Base::SmartPtr<Lines> lines;
        const char16_t* title;
    } sections[] = {
        {CopyFailures(), u"File Copy Failures"},
        {otherFailures, u"Other Failures"},
        {ConflictsLeft, u"Conflicts Left As They Were"},
        {Sent, u"Files Copied"},
    };
    for (const auto& section : sections) {
        if (section.lines->get_Count() == 0)
            continue;
        WriteSectionTitle(file, section.title);
        WriteLines(file, section.lines);
    }
}

} // namespace ZelvioLib
