/*
 * Runs numbered jobs on a few threads that share one counter, and collects what they throw until
 * all threads have been joined.
 */
#include "zelviolib/operations/ConcurrentFor.h"

#include "base/Exception.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace ZelvioLib {

void DropFailure(std::exception_ptr failure) {
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {
    }
}

void ForEachConcurrently(std::size_t count, unsigned width, const std::function<void(std::size_t)>& job) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next {0};
    auto work = [&] {
        // Each next++ hands out an index once, so no job runs twice and a slow job holds up only
        // its own thread.
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                job(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    // The caller's thread is one of the width: count 5 and width 3 give min(5, 3) - 1 = 2 helpers.
    // A count of 0 gives none, and a width of 0 is taken as 1.
    const std::size_t extra = std::min<std::size_t>(count, std::max(width, 1u)) - (count > 0 ? 1 : 0);
    try {
        for (std::size_t i = 0; i < extra; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: the jobs still all run, fewer at once.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    std::exception_ptr first;
    for (std::exception_ptr& failure : failures) {
        if (!failure)
            continue;
        if (!first)
            first = failure;
        else
            DropFailure(failure);
    }
    if (first)
        std::rethrow_exception(first);
}

} // namespace ZelvioLib
