#pragma once
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

namespace ZelvioLib {

// The lines a process says once however often what they tell happens again (a record
// kept for a later start that each run obeys again, a copy whose take-back each retry
// finds refused): it remembers the keys of what it said, up to a bound. Past the bound
// every line is said again, each time: a line too many rather than one lost.
//
// Any thread. An instance that lives as long as the process is made with new and never
// deleted, so that lines said while the process exits find it whole.
class CSaidOnce {
public:
    explicit CSaidOnce(std::size_t bound) : bound_(bound) {}
    CSaidOnce(const CSaidOnce&) = delete;
    CSaidOnce& operator=(const CSaidOnce&) = delete;

    // Whether the line of `key` is to be said: the first time, or past the bound.
    bool First(const std::string& key);

private:
    const std::size_t bound_;
    std::mutex lock_;
    std::set<std::string> said_; // guarded by lock_
};

} // namespace ZelvioLib
