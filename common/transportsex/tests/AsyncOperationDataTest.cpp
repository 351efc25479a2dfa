/*
 * Checks how an operation's buffer grows and what Begin resets before the next transfer.
 */
#include "transportsex/AsyncOperationData.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Transports;

TEST(AsyncOperationData, BufferIsAlignedAndOnlyGrows) {
    CAsyncOperationData op;
    ASSERT_TRUE(op.event);
    EXPECT_EQ(op.buffer, nullptr);
    ASSERT_TRUE(op.EnsureCapacity(12));
    EXPECT_EQ(op.capacity, 12u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(op.buffer) % 32, 0u);
    std::uint8_t* first = op.buffer;
    // A smaller request must keep the same block and the larger capacity.
    ASSERT_TRUE(op.EnsureCapacity(5));
    EXPECT_EQ(op.buffer, first);
    EXPECT_EQ(op.capacity, 12u);
    ASSERT_TRUE(op.EnsureCapacity(1000));
    EXPECT_EQ(op.capacity, 1000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(op.buffer) % 32, 0u);
    // Touches the last byte, so a memory checker would catch a block shorter than its stated
    // capacity.
    op.buffer[999] = 1;

    // Non-zero values first, so the zero sum below shows that Begin cleared them.
    op.done = op.transferred = 7;
    op.completedAtOnce = op.inProgress = 1;
    op.Begin(18);
    EXPECT_EQ(op.wanted, 18u);
    EXPECT_EQ(op.done + op.transferred + static_cast<unsigned>(op.completedAtOnce + op.inProgress), 0u);
}
