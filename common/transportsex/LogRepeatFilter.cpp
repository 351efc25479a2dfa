#include "transportsex/LogRepeatFilter.h"

#include "base/CLog.h"

#include <algorithm>

namespace Transports {

void CLogRepeatFilter::Write(const char16_t* text) {
    const auto same = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return std::char_traits<char16_t>::compare(
                                                                    e.text, text, std::char_traits<char16_t>::length(text) + 1) == 0; });
    if (same != entries_.end()) {
        if (++same->count >= MaxRepeats)
            Flush();
        return;
    }
    if (entries_.size() >= MaxTexts)
        Flush();
    Base::CLog::Instance().Write(level_, u"%s", text);
    entries_.push_back({text, 1});
}

void CLogRepeatFilter::Flush() {
    for (const Entry& e : entries_)
        if (e.count > 1)
            Base::CLog::Instance().Write(level_, u"%s (%I64u times)", e.text, static_cast<unsigned long long>(e.count));
    entries_.clear();
}

} // namespace Transports
