#pragma once
#include <cstddef>
#include <exception>
#include <functional>

namespace ZelvioLib {

// Runs job(i) for every i below count on up to `width` threads at once (the caller's
// thread among them) and returns once every job has ended. Meant for independent
// calls that each wait for a peer: several in flight cost one round trip, not one
// each. What a job throws is kept; once all have ended, the exception of the lowest
// index is rethrown and the others are dropped. With width 1, or when no thread can
// be made, the jobs run on the caller's thread in index order.
void ForEachConcurrently(std::size_t count, unsigned width, const std::function<void(std::size_t)>& job);

// Frees an exception kept from a worker thread that is not passed on (the project
// throws Base::Exception pointers, which would leak otherwise). Null: nothing.
void DropFailure(std::exception_ptr failure);

} // namespace ZelvioLib
