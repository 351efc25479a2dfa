#pragma once
#include <cstddef>
#include <functional>

namespace ZelvioLib {

// Runs job(i) for every i below count on up to `width` threads at once (the caller's
// thread among them) and returns once every job has ended. Meant for independent
// calls that each wait for a peer: several in flight cost one round trip, not one
// each. What a job throws is kept; once all have ended, the exception of the lowest
// index is rethrown and the others are dropped. With width 1, or when no thread can
// be made, the jobs run on the caller's thread in index order.
void ForEachConcurrently(std::size_t count, unsigned width, const std::function<void(std::size_t)>& job);

} // namespace ZelvioLib
