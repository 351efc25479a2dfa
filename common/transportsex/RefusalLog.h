#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include <netinet/in.h>

namespace Transports {

// The log of the connections a server refuses, kept small whatever their number and
// whatever addresses they come from: per kind of refusal (its reason, a constant text)
// the first of an interval is written at once with its address; the rest of that
// interval are only counted, and one line then gives their count and names the first
// few addresses they came from. So a flood costs at most two lines per kind and
// Interval, not one per connection or per address. Used by one thread.
class CRefusalLog {
public:
    static constexpr std::chrono::seconds Interval{60};
    static constexpr std::size_t NamedAddresses = 4;

    explicit CRefusalLog(unsigned level) : level_(level) {}
    ~CRefusalLog() { Flush(); }
    CRefusalLog(const CRefusalLog&) = delete;
    CRefusalLog& operator=(const CRefusalLog&) = delete;

    // One connection from `address` refused for `why`, which must outlive this log.
    void Refused(const in_addr& address, const char* why);
    // Writes the counts of the kinds whose interval has ended.
    void WriteDue();
    // Writes every count and starts each kind afresh.
    void Flush();

private:
    struct Kind {
        const char* why;
        std::chrono::steady_clock::time_point since;
        std::uint64_t more = 0;  // refused after the line written at `since`
        std::vector<in_addr> from;  // the first few addresses of those
        bool fromOthers = false;    // some came from an address not named
    };
    void WriteCount(const Kind& kind) const;

    const unsigned level_;
    std::vector<Kind> kinds_;
};

} // namespace Transports
