// What the process keeps after a peak of call-sized blocks, measured on the process
// itself (/proc/self/status). A suite of its own: the allocator's settings are the
// process's.
#include "platform/MemoryPolicy.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Platform::CMemoryPolicy;

namespace {

std::uint64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream value(line.substr(6));
            std::uint64_t kib = 0;
            value >> kib;
            return kib;
        }
    return 0;
}

} // namespace

// Eight threads each hold 32 blocks of 1 MiB at once; at the peak each allocates one
// small object that outlives the blocks, pinning the heap below it. Once given back,
// the process is close to where it started.
TEST(MemoryPolicyTest, APeakOfCallSizedBlocksIsGivenBackWhenTheWorkEnds) {
    CMemoryPolicy::KeepCallSizedBlocks();
    constexpr int Threads = 8;
    constexpr int Blocks = 32;
    constexpr std::size_t BlockBytes = 1u << 20;
    const std::uint64_t start = ResidentKiB();
    std::vector<std::unique_ptr<std::uint64_t>> pins(Threads);
    std::barrier peak(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::unique_ptr<char[]>> blocks;
            for (int i = 0; i < Blocks; ++i) {
                blocks.emplace_back(new char[BlockBytes]);
                std::memset(blocks.back().get(), 0x5a, BlockBytes);
            }
            peak.arrive_and_wait();
            pins[t] = std::make_unique<std::uint64_t>(t);
        });
    for (std::thread& t : threads) t.join();
    const std::uint64_t kept = ResidentKiB();
    CMemoryPolicy::GiveBackFreeMemory();
    const std::uint64_t after = ResidentKiB();
    std::cout << "[ memory ] after a peak of " << Threads * Blocks << " MiB: " << (kept - start) / 1024
              << " MiB kept, " << static_cast<std::int64_t>(after - start) / 1024 << " MiB once given back\n";
    EXPECT_LT(static_cast<std::int64_t>(after) - static_cast<std::int64_t>(start), 8 * 1024);
}
