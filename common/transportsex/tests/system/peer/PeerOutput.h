#pragma once
// Whole lines to stdout, from any thread, flushed at once so the driving test sees them.
#include <cstdio>
#include <mutex>
#include <string>

namespace Peer {

inline void Say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> hold(mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace Peer
