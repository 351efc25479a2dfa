#pragma once
#include "base/String.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Transports {

// Keeps a stream of error lines from flooding the log: the first line of each text is
// written at once, its repeats are only counted, and Flush writes one line per repeated
// text with its count ("<text> (N times)"). A text repeated for longer than FoldPeriod
// has its count written then, and is written afresh at its next repeat, so that a stream
// that never ends still shows in the log now and then. A peer that sends garbage or
// knocks again and again thus costs a few log lines, not several times its bytes. Used
// by one thread.
class CLogRepeatFilter {
public:
    static constexpr std::chrono::seconds FoldPeriod{60};

    explicit CLogRepeatFilter(unsigned level) : level_(level) {}
    ~CLogRepeatFilter() { Flush(); }
    CLogRepeatFilter(const CLogRepeatFilter&) = delete;
    CLogRepeatFilter& operator=(const CLogRepeatFilter&) = delete;

    void Write(const char16_t* text);
    void Write(const Base::String& text) { Write(text.c_str()); }
    // Writes the counts of the repeated texts and forgets them all.
    void Flush();

private:
    // Beyond this many distinct texts, or this many repeats of one, the counts are
    // written out and counting starts afresh.
    static constexpr std::size_t MaxTexts = 16;
    static constexpr std::uint64_t MaxRepeats = 1000000;

    struct Entry {
        std::u16string text;
        std::uint64_t count;
        std::chrono::steady_clock::time_point since;
    };
    void WriteCount(const Entry& entry) const;

    const unsigned level_;
    std::vector<Entry> entries_;
};

} // namespace Transports
