/*
 * Folds repeated log lines: Write logs a new text and remembers it, then only counts its repeats
 * until a limit or Flush has the count written and the entry dropped.
 */
#include "transportsex/LogRepeatFilter.h"

#include "base/CLog.h"

#include <algorithm>

namespace Transports {

void CLogRepeatFilter::Write(const char16_t* text) {
    if (text == nullptr)
        return;
    const std::u16string_view line(text);
    const auto now = std::chrono::steady_clock::now();
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.text == line; });
    if (same != entries_.end()) {
        // The count starts at 1 for the line already written and includes the repeat that reaches
        // a limit. A fourth repeat arriving after 61 seconds therefore logs "(5 times)".
        if (++same->count < MaxRepeats && now - same->since < FoldPeriod)
            return;
        WriteCount(*same);
        entries_.erase(same);
        return;
    }
    if (entries_.size() >= MaxTexts)
        Flush();
    Base::CLog::Instance().Write(level_, u"%s", text);
    entries_.push_back({std::u16string(line), 1, now});
}

void CLogRepeatFilter::WriteCount(const Entry& entry) const {
    if (entry.count > 1)
        Base::CLog::Instance().Write(level_, u"%s (%I64u times)", entry.text.c_str(),
                                     static_cast<unsigned long long>(entry.count));
}

void CLogRepeatFilter::Flush() {
    for (const Entry& e : entries_) WriteCount(e);
    entries_.clear();
}

} // namespace Transports
