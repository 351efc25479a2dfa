// Giving free memory back from several threads at once. Each test runs in a process of
// its own, so this is the process's first trim: where a sanitizer's allocator serves
// malloc, that first trim is also what sets up the system allocator.
#include "platform/MemoryPolicy.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

TEST(GiveBackFreeMemory, ManyThreadsAtOnceAsTheProcesssFirstTrim) {
    constexpr int kThreads = 16;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&start] {
            start.arrive_and_wait();
            Platform::CMemoryPolicy::GiveBackFreeMemory();
        });
    for (std::thread& thread : threads)
        thread.join();
}
